// The shipped library makes its power and input calls through its import table, by name, so that every test can
// put recorders behind them and none suspends the machine or moves its mouse.
#include "support/PowerStandIns.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace VDNB2
{
namespace
{
TEST(ShippedPowerCalls, CanAllBeRedirectedToRecorders)
{
    try
    {
        test::PowerStandIns power;
        EXPECT_TRUE(power.Requests().empty());
    }
    catch (const std::runtime_error& error)
    {
        FAIL() << error.what();
    }
}
} // namespace
} // namespace VDNB2
