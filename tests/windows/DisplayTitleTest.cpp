/*
 * Checks the parts of the window title and the image copy without opening a window.
 * FrameRateSampler turns frame times and numbers into rates, FrameRateHistory averages rates, and
 * the text functions format a rate and the pixel under the mouse. DisplayImage holds the pixels
 * and gives grey values by position.
 */
#include "windows/DisplayTitle.h"
#include "windows/DisplayImage.h"

#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(DisplayTitle, ReadsAsTheFrameRateAndThePixelUnderTheMouse)
{
    EXPECT_EQ(DisplayTitleText(FrameRateText(29.94), CursorText(120, 45, 87)), ": 29.9 fps: [120, 45] (87)");
    EXPECT_EQ(FrameRateText(0.0), "0.0 fps");
    EXPECT_EQ(CursorText(-3, 700, 0), "[-3, 700] (0)");
}

TEST(DisplayTitle, TheFrameRateIsTheMeanOfTheLatestTwentySamples)
{
    FrameRateHistory history;
    EXPECT_EQ(history.Mean(), 0.0);
    history.Push(30.0);
    history.Push(20.0);
    // Divided by the two samples held, not by twenty.
    EXPECT_EQ(history.Mean(), 25.0);
    for (int sample = 1; sample <= 25; ++sample)
        history.Push(sample);
    EXPECT_EQ(history.Mean(), 15.5); // 6 to 25
}

TEST(DisplayTitle, SamplesTheRateBetweenFramesFartherApartThanAMillisecond)
{
    FrameRateSampler sampler;
    EXPECT_EQ(sampler.Next(1000.0, 31), 1.0) << "the first frame follows frame 30 at time 0";
    EXPECT_EQ(sampler.Next(1040.0, 33), 50.0) << "a frame was skipped";
    EXPECT_EQ(sampler.Next(1040.5, 34), std::nullopt);
    // Measured from frame 34, although that one gave no rate: 1 frame in 40 ms is 25, while
    // counting from frame 33 would give 2 in 40.5 ms.
    EXPECT_EQ(sampler.Next(1080.5, 35), 25.0);
    EXPECT_EQ(sampler.Next(1080.5, 36), std::nullopt) << "no time passed";
}

TEST(DisplayImage, KeepsItsOwnPaddedCopyOfThePixels)
{
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    DisplayImage image;
    EXPECT_FALSE(image.HasImage());
    image.CopyFrom(pixels.data(), 3, 2);
    pixels.assign(pixels.size(), 0xEE); // the frame is refilled; the copy stays
    ASSERT_TRUE(image.HasImage());
    EXPECT_EQ(DisplayImage::RowBytes(3), 4u);
    // Each row of 3 pixels is filled up to 4 bytes with a zero, so the second starts at byte 4.
    EXPECT_EQ(std::vector<uint8_t>(image.Rows(), image.Rows() + 8), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(image.GreyAt({2, 1}), 6);
    EXPECT_EQ(image.GreyAt({0, 0}), 1);
    for (const ClientPoint outside : {ClientPoint{3, 0}, ClientPoint{0, 2}, ClientPoint{-1, 0}, ClientPoint{0, -1}})
        EXPECT_EQ(image.GreyAt(outside), 0);

    const std::vector<uint8_t> larger(8 * 5, 9);
    image.CopyFrom(larger.data(), 8, 5);
    EXPECT_EQ(image.GreyAt({7, 4}), 9);
    image.CopyFrom(pixels.data(), 2, 1);
    EXPECT_EQ(image.Width(), 2u);
    EXPECT_EQ(image.GreyAt({1, 0}), 0xEE);
    // This point held a 9 in the larger image; it now lies outside and must not show the old
    // value.
    EXPECT_EQ(image.GreyAt({0, 1}), 0);

    image.CopyFrom(nullptr, 640, 480);
    EXPECT_FALSE(image.HasImage());
    EXPECT_EQ(image.GreyAt({0, 0}), 0);
    image.CopyFrom(pixels.data(), 0, 0);
    EXPECT_FALSE(image.HasImage());
}
} // namespace
} // namespace VDNB2
