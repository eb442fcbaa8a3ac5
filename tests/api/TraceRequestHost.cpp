// The host build has no loader: the test switches the trace on the way the entry point does, after resetting
// the request event as a tool would.
#include "TraceRequest.h"
#include "core/Trace.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include <future>

namespace VDNB2::test
{
namespace
{
platform::Mutex& TraceMutex()
{
    static platform::Mutex mutex(kTraceMutexName);
    return mutex;
}
} // namespace

void RequestTraceForNextProcess()
{
    // Named objects of the host build are the process's own; the child asks for itself.
}

bool MakeLibraryTrace()
{
    const platform::Event request =
        platform::Event::CreateNamed(kTraceRequestEventName, platform::EventReset::Manual, true);
    request.Reset();
    TraceProcessAttach(nullptr);
    return IsTracing();
}

bool TraceMutexIsFreeForOtherThreads()
{
    return std::async(std::launch::async,
                      []
                      {
                          if (TraceMutex().Wait(0) != platform::WaitResult::Signaled)
                              return false;
                          TraceMutex().Release();
                          return true;
                      })
        .get();
}

bool TakeTraceMutex()
{
    return TraceMutex().Wait(platform::kInfinite) == platform::WaitResult::Signaled;
}

void ReleaseTraceMutex()
{
    TraceMutex().Release();
}
} // namespace VDNB2::test
