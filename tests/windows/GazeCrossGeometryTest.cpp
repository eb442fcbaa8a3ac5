/*
 * Checks the arithmetic that turns a percentage of the screen into a pixel, and that pixel into a
 * window corner, without opening a window.
 */
#include "windows/GazeCrossGeometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(GazeCrossGeometry, APercentOfTheScreenIsTruncatedTowardZeroAndMayLieBeyondIt)
{
    struct Case
    {
        int32_t screen;
        double percent;
        int32_t expected;
    };
    // 33.3 % of 1920 is 639.36 and gives 639; -10.07 % is -193.344 and gives -193, where rounding
    // down would give -194. Results beyond int32_t clamp to its limits.
    const Case cases[] = {
        {1920, 50.0, 960},       {1080, 50.0, 540},           {1920, 0.0, 0},
        {1920, 100.0, 1920},     {1920, 33.3, 639},           {1920, -0.01, 0},
        {1920, -10.07, -193},    {1080, 150.0, 1620},         {1920, 1e300, kHighest},
        {1920, -1e300, kLowest}, {1920, kInfinity, kHighest}, {1920, -kInfinity, kLowest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentOfScreen(c.screen, c.percent), c.expected) << c.screen << " x " << c.percent << " %";
    // NaN has no nearest limit to clamp to, so the result is empty.
    EXPECT_FALSE(PercentOfScreen(1920, std::nan("")).has_value());
}

TEST(GazeCrossGeometry, TheCornerLiesHalfTheSideAndTwoPixelsBeforeThePoint)
{
    EXPECT_EQ(CrossWindowCorner(960, 50), 933);
    EXPECT_EQ(CrossWindowCorner(540, 50), 513);
    // An odd side halves to 25, so 0 - 25 - 2 = -27.
    EXPECT_EQ(CrossWindowCorner(0, 51), -27);
    EXPECT_EQ(CrossWindowCorner(-193, 80), -235);
    // Subtracting 27 here would overflow, so the corner stays at the lowest value.
    EXPECT_EQ(CrossWindowCorner(kLowest, 50), kLowest);
    EXPECT_EQ(CrossWindowCorner(kHighest, 0), kHighest - 2);
}
} // namespace VDNB2
