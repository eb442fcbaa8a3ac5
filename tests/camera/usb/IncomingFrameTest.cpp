#include "camera/usb/IncomingFrame.h"
#include "IncomingWire.h"
#include "camera/usb/TrackingRecordQueue.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace VDNB2
{
namespace
{
// A tracking record of a 16 x 8 image: left eye found at (5, 6), right eye not found at (7, 8).
FrameResultRecord Record(uint32_t number, float scale = 1.0f, uint32_t width = 16, uint32_t height = 8)
{
    FrameResultRecord record{};
    NBFrameRecord& r = record.frame;
    r.frameNumber = number;
    r.width = width;
    r.height = height;
    r.region[2] = static_cast<int32_t>(width);
    r.region[3] = static_cast<int32_t>(height);
    r.timeStamp = 100.0 + number;
    r.gain = 3;
    r.imageScale = scale;
    r.leftEye = NBEyeRecord{1, 1, {}, 4.5f, 5.0f, 6.0f, 1.0f, 2.0f, 3.0f, 4.0f, 50.0f, 60.0f, {}};
    r.rightEye = NBEyeRecord{0, 0, {}, 3.5f, 7.0f, 8.0f, 0, 0, 0, 0, 0, 0, {}};
    r.gaze.valid = 1;
    r.gaze.x = 40.0f;
    r.focusValue = 0.75f;
    r.frameDistance = 61.0f;
    return record;
}

// Keeps an image of `width` x `height` whose pixels all hold `fill`; `sent` of them, all when not given.
void StoreImage(ImageRing& ring, uint32_t number, uint8_t fill, int32_t width = 16, int32_t height = 8,
                std::size_t sent = SIZE_MAX)
{
    std::vector<uint8_t> pixels(std::min<std::size_t>(sent, static_cast<std::size_t>(width * height)), fill);
    IncomingImage image;
    image.imageNumber = number;
    image.width = width;
    image.height = height;
    image.leftEye = {20, 21, 22, 23, 24, 25};
    image.rightEye = {30, 31, 32, 33, 34, 35};
    image.leftState = ImageEyeState::NotFound;
    image.rightState = ImageEyeState::Found;
    image.pixels = pixels;
    ASSERT_TRUE(StoreCameraImage(ring, image));
}

// An image of 16 x 8 pixels, all `fill`, behind 40 bytes of header in a message of its own.
struct OfferedImage
{
    OfferedImage(uint32_t number, uint8_t fill) : message(40 + 16 * 8, fill)
    {
        image.imageNumber = number;
        image.width = 16;
        image.height = 8;
        image.pixels = std::span<const uint8_t>(message).subspan(40);
    }
    UsbBytes message;
    IncomingImage image; ///< its views point into `message`
};

bool AllPixelsAre(const CVdMetaImage& frame, std::size_t count, uint8_t value)
{
    const uint8_t* pixels = frame.m_secondBuffer.get();
    return std::all_of(pixels, pixels + count, [&](uint8_t p) { return p == value; });
}

TEST(IncomingFrame, OldestRecordTakesTheNewestImage)
{
    TrackingRecordQueue queue;
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    queue.Push(Record(1));
    queue.Push(Record(2));
    StoreImage(ring, 10, 0x10);
    StoreImage(ring, 11, 0x11);

    ComposeFrame(*queue.TakeOldest(0), ring, frame);
    EXPECT_EQ(frame.m_frameNumber, 1u);
    EXPECT_EQ(frame.m_imageNumber, 11u);
    EXPECT_TRUE(AllPixelsAre(frame, 16 * 8, 0x11));

    StoreImage(ring, 12, 0x12);
    ComposeFrame(*queue.TakeOldest(0), ring, frame);
    EXPECT_EQ(frame.m_frameNumber, 2u);
    EXPECT_EQ(frame.m_imageNumber, 12u);
    EXPECT_TRUE(AllPixelsAre(frame, 16 * 8, 0x12));
}

TEST(IncomingFrame, RecordFillsTimesEyesAndFigures)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    ComposeFrame(Record(5), ring, frame);
    EXPECT_FALSE(frame.m_bufferSelect);
    EXPECT_EQ(frame.m_width, 16);
    EXPECT_EQ(frame.m_height, 8);
    ASSERT_TRUE(frame.m_regionRect);
    EXPECT_EQ(frame.m_regionRect->width, 16);
    EXPECT_EQ(frame.m_timeStamp, 105.0);
    EXPECT_EQ(frame.m_secondTimeStamp, 105.0);
    EXPECT_EQ(frame.m_gain, 3);
    EXPECT_TRUE(frame.m_leftEye.found);
    EXPECT_EQ(frame.m_leftEye.state, 2);
    EXPECT_EQ(frame.m_leftEye.pupilX, 5.0);
    EXPECT_EQ(frame.m_leftEye.glint2Y, 4.0);
    EXPECT_EQ(frame.m_leftEye.gazeY, 60.0);
    EXPECT_EQ(frame.m_leftEye.pupilDiameter, 4.5);
    EXPECT_EQ(frame.m_leftEye.trackerEyeFlag, 1);
    EXPECT_FALSE(frame.m_rightEye.found);
    EXPECT_EQ(frame.m_rightEye.state, 0);
    EXPECT_EQ(frame.m_trackerFlag, 1);
    EXPECT_EQ(frame.m_trackerFigures[0], 40.0f);
    EXPECT_EQ(frame.m_focusValue, 0.75);
    EXPECT_EQ(frame.m_frameDistance, 61.0);
    EXPECT_EQ(frame.m_imageNumber, 0u) << "no image yet";
}

TEST(IncomingFrame, SmallImageScaleLeavesThePixelsAlone)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    StoreImage(ring, 10, 0x10);
    ComposeFrame(Record(1, 0.5f), ring, frame);
    EXPECT_EQ(frame.m_frameNumber, 1u);
    EXPECT_EQ(frame.m_imageNumber, 0u);
    EXPECT_TRUE(AllPixelsAre(frame, 64 * 48, 0));
}

TEST(IncomingFrame, GeometryWordTakesSizeAndEyesFromTheImage)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    StoreImage(ring, 10, 0x10, 32, 4);
    FrameResultRecord record = Record(1);
    record.imageGeometry = kImageGeometryFromImage;
    ComposeFrame(record, ring, frame);
    EXPECT_EQ(frame.m_width, 32);
    EXPECT_EQ(frame.m_height, 4);
    EXPECT_EQ(frame.m_leftEye.pupilX, 20.0);
    EXPECT_EQ(frame.m_rightEye.glint2Y, 35.0);
    EXPECT_FALSE(frame.m_leftEye.found) << "the image says not found";
    EXPECT_TRUE(frame.m_rightEye.found);
    EXPECT_EQ(frame.m_leftEye.gazeX, 50.0) << "gaze stays the record's";
    EXPECT_TRUE(AllPixelsAre(frame, 32 * 4, 0x10));
}

TEST(IncomingFrame, NeverReportsASizeItsPixelBufferDoesNotHold)
{
    struct Case
    {
        const char* name;
        uint32_t recordWidth, recordHeight;
        uint32_t geometryWord;
        int32_t imageWidth, imageHeight;
    };
    const Case cases[] = {
        {"record larger than the frame, no image", 640, 480, 0, 0, 0},
        {"record larger than the frame, with an image", 640, 480, 0, 16, 8},
        {"record width beyond 31 bits", 0x8000'0000u, 1, 0, 0, 0},
        {"image larger than the frame", 16, 8, kImageGeometryFromImage, 640, 480},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageRing ring;
        CVdMetaImage frame(64, 48, false);
        if (c.imageWidth > 0)
            StoreImage(ring, 10, 0x10, c.imageWidth, c.imageHeight);
        FrameResultRecord record = Record(9, 1.0f, c.recordWidth, c.recordHeight);
        record.imageGeometry = c.geometryWord;
        ComposeFrame(record, ring, frame);
        EXPECT_EQ(frame.m_width, 0);
        EXPECT_EQ(frame.m_height, 0);
        EXPECT_EQ(frame.m_regionRect->width, 0);
        EXPECT_EQ(frame.m_frameNumber, 9u) << "tracking results are delivered";
        EXPECT_EQ(frame.m_leftEye.gazeX, 50.0);
    }
}

TEST(IncomingFrame, PixelsTheTrackerDidNotSendReadAsZero)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    StoreImage(ring, 10, 0x10, 16, 8, 16 * 8);
    ComposeFrame(Record(1), ring, frame);
    StoreImage(ring, 11, 0x11, 16, 8, 20);
    ComposeFrame(Record(2), ring, frame);
    EXPECT_TRUE(AllPixelsAre(frame, 20, 0x11));
    const uint8_t* pixels = frame.m_secondBuffer.get();
    EXPECT_TRUE(std::all_of(pixels + 20, pixels + 16 * 8, [](uint8_t p) { return p == 0; }))
        << "no bytes of the earlier image";
}
TEST(IncomingFrame, AnOfferedMessageIsKeptInPlaceAndNeverTradedForTheSlotBeingRead)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    OfferedImage first(10, 0x10);
    const uint8_t* const firstPixels = first.image.pixels.data();
    ASSERT_TRUE(StoreCameraImage(ring, first.image, &first.message));
    EXPECT_NE(first.message.data(), firstPixels - 40) << "the slot's old bytes came back";
    first.message.assign(first.message.size(), 0xEE);
    ComposeFrame(Record(1), ring, frame);
    EXPECT_EQ(frame.m_imageNumber, 10u);
    EXPECT_TRUE(AllPixelsAre(frame, 16 * 8, 0x10));

    // The slot just read is the grab's until it reads again: the writer neither fills it nor hands its bytes out.
    for (uint8_t fill = 0x11; fill <= 0x14; ++fill)
    {
        OfferedImage next(fill, fill);
        ASSERT_TRUE(StoreCameraImage(ring, next.image, &next.message));
        EXPECT_NE(next.message.data(), firstPixels - 40);
    }
    const ImageSlot& read = ring.slots[static_cast<std::size_t>(ring.indices.read)];
    ASSERT_EQ(read.Pixels().data(), firstPixels);
    EXPECT_TRUE(std::all_of(read.Pixels().begin(), read.Pixels().end(), [](uint8_t p) { return p == 0x10; }));
    ComposeFrame(Record(2), ring, frame);
    EXPECT_EQ(frame.m_imageNumber, 0x14u);
    EXPECT_TRUE(AllPixelsAre(frame, 16 * 8, 0x14));
}

TEST(IncomingFrame, AnImageOutsideTheOfferedBytesIsCopied)
{
    ImageRing ring;
    CVdMetaImage frame(64, 48, false);
    OfferedImage image(10, 0x10);
    UsbBytes unrelated(image.message.size(), 0x55);
    const uint8_t* const unrelatedBytes = unrelated.data();
    ASSERT_TRUE(StoreCameraImage(ring, image.image, &unrelated));
    EXPECT_EQ(unrelated.data(), unrelatedBytes) << "bytes that do not hold the image stay where they are";
    image.message.assign(image.message.size(), 0xEE);
    ComposeFrame(Record(1), ring, frame);
    EXPECT_TRUE(AllPixelsAre(frame, 16 * 8, 0x10));
}
} // namespace
} // namespace VDNB2
