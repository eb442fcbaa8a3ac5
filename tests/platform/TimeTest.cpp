/*
 * Checks that the performance counter and the tick count both move on by a plausible amount over a
 * short sleep, and that the local time's fields stay within calendar ranges.
 */
#include "platform/Time.h"
#include "platform/Thread.h"
#include <gtest/gtest.h>

namespace VDNB2::platform
{
TEST(Time, ClocksAdvanceWithASleep)
{
    const auto frequency = PerformanceFrequency();
    const auto counterBefore = PerformanceCounter();
    ASSERT_TRUE(frequency.has_value() && counterBefore.has_value());
    ASSERT_GT(*frequency, 0);
    const uint32_t ticksBefore = TickCount();
    SleepMs(30);
    // Multiplying before dividing keeps the milliseconds: 300,000 counts at 10,000,000 per second
    // give 30, while dividing first would give 0.
    const int64_t elapsedMs = (*PerformanceCounter() - *counterBefore) * 1000 / *frequency;
    EXPECT_GE(elapsedMs, 25);
    EXPECT_LT(elapsedMs, 10'000);
    const uint32_t elapsedTicks = TickCount() - ticksBefore;
    EXPECT_GE(elapsedTicks, 15u); // the tick count may be as coarse as 16 ms
    EXPECT_LT(elapsedTicks, 10'000u);
}

TEST(Time, LocalTimeFieldsAreInTheirRanges)
{
    const LocalTime now = CurrentLocalTime();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.dayOfWeek, 6);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_LE(now.millisecond, 999);
}
} // namespace VDNB2::platform
