/* A small library for the module tests: one entry point with a known answer. */
#ifdef _WIN32
#define NB_TEST_EXPORT __declspec(dllexport)
#else
#define NB_TEST_EXPORT __attribute__((visibility("default")))
#endif

NB_TEST_EXPORT int NbTestModuleAnswer(void);

int NbTestModuleAnswer(void)
{
    return 42;
}
