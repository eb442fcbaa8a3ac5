// The thread checker's defaults for the tests of the public interface. A device's camera, and with it a
// tracker's connection and its threads, lives until the library is unloaded, and a host test process never
// unloads it: the connection's threads are still there when the process ends, by design, and are not leaks.
// The environment's options still apply on top of these.
extern "C" const char* __tsan_default_options()
{
    return "report_thread_leaks=0";
}
