#include "core/Trace.h"

#include "platform/Event.h"
#include "platform/Module.h"
#include "support/ChildProcess.h"
#include "support/StandIns.h"
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
// A process loading the library: 1 when it traces, 0 when it does not.
NB_CHILD_MAIN(TraceAttach)
{
    TraceProcessAttach(platform::OwnModuleHandle());
    return IsTracing() ? 1 : 0;
}

// Another process: 1 when it could take the trace mutex at once, 0 when a traced call holds it.
NB_CHILD_MAIN(TakeTraceMutex)
{
    platform::Mutex mutex(kTraceMutexName);
    if (mutex.Wait(0) != platform::WaitResult::Signaled)
        return 0;
    mutex.Release();
    return 1;
}

TEST(TraceProcessesSerial, ATracedCallHoldsOffTracedCallsOfOtherProcesses)
{
    test::KnownFolderStandIns folders;
    Tracer tracer;
    tracer.SwitchOn({"serial", "app.exe", "Nimbra2.dll"});
    {
        TraceCall call(tracer);
        call.Begin("NBDevice_Start(%d)", 1);
        EXPECT_EQ(test::RunChild("TakeTraceMutex"), 0);
        call.End("error = %d", 0);
    }
    EXPECT_EQ(test::RunChild("TakeTraceMutex"), 1);
}

TEST(TraceProcessesSerial, OneProcessAnswersEachRequest)
{
    const platform::Event request =
        platform::Event::CreateNamed(kTraceRequestEventName, platform::EventReset::Manual, true);
    ASSERT_TRUE(request.IsValid());
    request.Set();
    EXPECT_EQ(test::RunChild("TraceAttach"), 0) << "the event is signalled: nobody asked";
    request.Reset(); // as a tool does
    EXPECT_EQ(test::RunChild("TraceAttach"), 1);
    EXPECT_EQ(request.Wait(0), platform::WaitResult::Signaled) << "the tracing process set it again";
    EXPECT_EQ(test::RunChild("TraceAttach"), 0);
}
} // namespace
} // namespace VDNB2
