#include "camera/ByteReader.h"
#include "camera/ProcThreadOutput.h"
#include "camera/RawImage.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
bool AllZero(const uint8_t* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

TEST(FrameRecord, NewFileCameraFrameHasZeroedBuffersAndEmptyTagArrays)
{
    ProcThreadOutput frame(64, 48, true);
    EXPECT_EQ(frame.m_capacityWidth, 64);
    EXPECT_EQ(frame.m_capacityHeight, 48);
    EXPECT_EQ(frame.m_width, 64);
    EXPECT_EQ(frame.m_height, 48);
    EXPECT_EQ(frame.m_pixelCount, 64 * 48);
    EXPECT_EQ(frame.m_rowStride, 64);
    EXPECT_EQ(frame.m_greyLevels, 256);
    EXPECT_EQ(frame.m_imageScale, 1.0);
    // Both buffers are handed to the application, so both start zeroed.
    EXPECT_TRUE(AllZero(frame.m_firstBuffer.get(), 64 * 48));
    EXPECT_TRUE(AllZero(frame.m_secondBuffer.get(), 64 * 48));
    EXPECT_FALSE(frame.m_bufferSelect);
    EXPECT_EQ(frame.CurrentPixels(), frame.m_secondBuffer.get());
    EXPECT_EQ(frame.m_tags32.Capacity(), 100u);
    EXPECT_EQ(frame.m_tagsDouble.Capacity(), 100u);
    EXPECT_EQ(frame.m_tags32.count, 0u);
    EXPECT_EQ(frame.m_tagsDouble.count, 0u);
    EXPECT_FALSE(frame.m_geometryValid);
    EXPECT_FALSE(frame.m_replay);
    EXPECT_TRUE(frame.m_blocks.empty());
}

TEST(FrameRecord, TrackerFrameHasNoTagArrays)
{
    ProcThreadOutput frame(8, 4, false);
    EXPECT_EQ(frame.m_tags32.Capacity(), 0u);
    EXPECT_EQ(frame.m_tagsDouble.Capacity(), 0u);
}

TEST(FrameRecord, UntouchedFrameHasNoResultsAndTheFixedScreenSize)
{
    ProcThreadOutput frame(8, 4, true);
    EXPECT_EQ(frame.m_screenWidthMm, 285.0);
    EXPECT_EQ(frame.m_screenHeightMm, 215.0);
    for (const EyeResultData* eye : {&frame.m_leftEye, &frame.m_rightEye})
    {
        EXPECT_FALSE(eye->found);
        EXPECT_EQ(eye->state, 0);
        EXPECT_EQ(eye->pupilX, 0.0);
        EXPECT_EQ(eye->glint2Y, 0.0);
        EXPECT_EQ(eye->gazeX, 0.0);
        EXPECT_EQ(eye->gazeY, 0.0);
    }
    EXPECT_EQ(frame.m_trackerFlag, 0);
    EXPECT_EQ(frame.m_frameNumber, 0u);
}

TEST(FrameRecord, LargeFramesOfAFullSensorCanBeMadeAndFreed)
{
    // Three frames of a 5000 x 2600 sensor, as one device keeps them; under ASan a double free would show.
    std::vector<std::unique_ptr<ProcThreadOutput>> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::make_unique<ProcThreadOutput>(5000, 2600, true));
    frames[1]->m_regionRect = std::make_unique<RegionRect>(RegionRect{1, 2, 3, 4});
    frames[1]->m_trackingPoint = std::make_unique<PixelPoint>(PixelPoint{5, 6});
    EXPECT_EQ(frames[2]->m_secondBuffer[5000u * 2600u - 1u], 0);
}

TEST(ByteReader, ReadsLittleEndianAndNeverPastTheEnd)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader reader(bytes);
    EXPECT_EQ(reader.U16(), 0x0201u);
    EXPECT_EQ(reader.U32(), 0x06050403u);
    EXPECT_EQ(reader.U32(), std::nullopt); // one byte left
    EXPECT_EQ(reader.Position(), 6u);      // a failed read does not move
    EXPECT_EQ(reader.U8(), 0x07u);
    EXPECT_EQ(reader.Bytes(1), std::nullopt);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(RawHeader, ParsesTheFourFields)
{
    const uint8_t bytes[] = {0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0, 0, 0, 0xC8, 0x42, 9, 0, 0, 0, 0xAA};
    const auto header = ParseRawHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 640u);
    EXPECT_EQ(header->height, 480u);
    EXPECT_EQ(header->pixelsPerCm, 100.0f);
    EXPECT_EQ(header->reserved, 9u);
    EXPECT_EQ(header->PixelBytes(), 640u * 480u);
    EXPECT_FALSE(ParseRawHeader(std::span<const uint8_t>(bytes, 15)));
}

TEST(RawHeader, OnlyAPositiveSizeAndAFinitePositiveResolutionAreUsable)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        float resolution;
        bool usable;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {640, 480, 100.0f, true}, {0, 480, 100.0f, false},  {640, 0, 100.0f, false},
        {640, 480, 0.0f, false},  {640, 480, -5.0f, false}, {640, 480, std::nanf(""), false},
        {640, 480, inf, false},   {640, 480, -inf, false},  {1, 1, 1e-30f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableRawHeader(RawImageHeader{c.width, c.height, c.resolution, 0}), c.usable)
            << c.width << " x " << c.height << " at " << c.resolution;
}
} // namespace
} // namespace VDNB2
