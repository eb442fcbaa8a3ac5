// Pinning the DLL in the process.
#include "api/LibraryLifetime.h"
#include <atomic>
#include <windows.h>

namespace VDNB2
{
void KeepLibraryLoaded()
{
    static std::atomic<bool> pinned{false};
    if (pinned.exchange(true))
        return;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepLibraryLoaded), &module);
}
} // namespace VDNB2
