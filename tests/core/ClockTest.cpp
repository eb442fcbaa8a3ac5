#include "core/Clock.h"

#include "platform/Thread.h"
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(PCTime, NeverGoesBackAndFollowsASleep)
{
    double previous = PCTime();
    for (int i = 0; i < 10000; ++i)
    {
        const double now = PCTime();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const double before = PCTime();
    platform::SleepMs(50);
    const double slept = PCTime() - before;
    EXPECT_GE(slept, 45.0); // the system may round a sleep down to its tick
    EXPECT_LT(slept, 5000.0);
}
} // namespace
} // namespace VDNB2
