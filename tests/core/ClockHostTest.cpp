/*
 * Checks that without a performance counter PCTime gives whole milliseconds, by comparing each of
 * 100 readings with its own floor.
 */
#include "core/Clock.h"

#include "HostPlatform.h"
#include <cmath>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(PCTimeHost, CountsWholeMillisecondsOfTheTickCountWithoutAPerformanceCounter)
{
    host::SetPerformanceCounterAbsent(true);
    for (int i = 0; i < 100; ++i)
    {
        const double now = PCTime();
        ASSERT_EQ(now, std::floor(now));
    }
    host::SetPerformanceCounterAbsent(false);
}
} // namespace
} // namespace VDNB2
