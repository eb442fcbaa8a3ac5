/*
 * Hands records to a display that takes none, before or after its close, while the scale, read
 * without an instance, still follows each record's.
 */
#include "windows/DisplayWindow.h"

#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(DisplayWindowHost, NoWindowOpensButEachFrameSetsTheDisplayScale)
{
    DisplayWindow display("cache\\", "DEV-1");
    FrameResultRecord record{};
    for (const float scale : {2.0f, 0.5f})
    {
        record.frame.imageScale = scale;
        EXPECT_FALSE(display.Update(record));
        EXPECT_EQ(DisplayWindow::DisplayScale(), scale);
    }
    display.Close();
    EXPECT_FALSE(display.Update(record));
}
} // namespace
} // namespace VDNB2
