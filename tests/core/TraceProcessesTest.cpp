#include "core/Trace.h"

#include "platform/Event.h"
#include "platform/Module.h"
#include "support/ChildProcess.h"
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
