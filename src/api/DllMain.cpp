// The library's entry point. It does no device work: on attach it prepares the call trace, on detach it closes
// the trace and tears the library down.
//
// Nothing here waits for a thread: the loader lock is held, and a thread that ends needs it. When the library
// is unloaded with FreeLibrary, the teardown frees the registry and the context unless threads of the library
// still run, in which case it leaves them in place for those threads. When the process ends, the system has
// already stopped every other thread, in whatever state it was, and reclaims all memory: the teardown is then
// left out, since it could wait on a lock that a stopped thread held.
//
// Once a device was started or a tracker enumerated, the library is pinned (api/LibraryLifetime.h): its threads
// run its code, so it stays mapped until the process ends and FreeLibrary leaves it in place.
#include "core/Trace.h"
#include "device/ApiContext.h"
#include "imageproc/ImageProc.h"
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    try
    {
        if (reason == DLL_PROCESS_ATTACH)
        {
            DisableThreadLibraryCalls(module);
            VDNB2::TraceProcessAttach(module);
            VDNB2::InitImageProcessingStatics();
        }
        else if (reason == DLL_PROCESS_DETACH)
        {
            const bool processEnds = reserved != nullptr;
            VDNB2::TraceProcessDetach();
            if (!processEnds)
                VDNB2::DestroyApiContext();
        }
    }
    catch (...)
    {
        // The entry point always succeeds; a trace that could not be prepared only costs the trace.
    }
    return TRUE;
}
