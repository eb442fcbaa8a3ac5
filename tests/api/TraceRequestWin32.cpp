// The Windows build asks the real way: the named event is reset before the child loads the library.
#include "TraceRequest.h"
#include <future>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
constexpr const char* kRequestEventName = "VDRXNB2APINotTraceOutputEvent";
constexpr const char* kTraceMutexName = "VDRXNB2APITraceOutputMutex";

HANDLE TraceMutex()
{
    static HANDLE mutex = CreateMutexA(nullptr, FALSE, kTraceMutexName);
    return mutex;
}
} // namespace

void RequestTraceForNextProcess()
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, kRequestEventName);
    if (event != nullptr)
    {
        ResetEvent(event);
        CloseHandle(event);
    }
}

bool MakeLibraryTrace()
{
    // The library set the event again when it switched tracing on at load.
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kRequestEventName);
    if (event == nullptr)
        return false;
    const bool setAgain = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    CloseHandle(event);
    return setAgain;
}

bool TraceMutexIsFreeForOtherThreads()
{
    return std::async(std::launch::async,
                      []
                      {
                          if (WaitForSingleObject(TraceMutex(), 0) != WAIT_OBJECT_0)
                              return false;
                          ReleaseMutex(TraceMutex());
                          return true;
                      })
        .get();
}

bool TakeTraceMutex()
{
    return WaitForSingleObject(TraceMutex(), INFINITE) == WAIT_OBJECT_0;
}

void ReleaseTraceMutex()
{
    ReleaseMutex(TraceMutex());
}
} // namespace VDNB2::test
