#include "DeviceFixture.h"

#include "device/DeviceCalls.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
class FrameDeliveryTest : public DeviceFixture
{
protected:
    void StartWithImage(NBDeviceId id, const std::string& path)
    {
        EnumerateFileDevices(id);
        SetImagePath(id, path);
        ASSERT_EQ(StartDeviceOrGroup(Api(), id), NB_OK);
    }

    static NBFrameRecord Untouched()
    {
        NBFrameRecord frame;
        std::memset(&frame, 0xA5, sizeof frame);
        return frame;
    }

    static bool IsUntouched(const NBFrameRecord& frame)
    {
        const NBFrameRecord pattern = Untouched();
        return std::memcmp(&frame, &pattern, sizeof frame) == 0;
    }
};

TEST_F(FrameDeliveryTest, EachRequestDeliversANewFrameOfTheImage)
{
    StartWithImage(1, m_image);
    NBFrameRecord first = Untouched();
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &first), NB_OK);
    EXPECT_EQ(first.width, kImageWidth);
    EXPECT_EQ(first.height, kImageHeight);
    EXPECT_EQ(first.deviceId, 1);
    ASSERT_NE(first.pixels, nullptr);
    EXPECT_EQ(first.pixels[5 + 3 * kImageWidth], 5 + 3 * 3);
    EXPECT_EQ(first.pixels[kImageWidth * kImageHeight - 1], (kImageWidth - 1 + 3 * (kImageHeight - 1)) % 256);
    // No eye region in the frame: the whole image.
    EXPECT_EQ(first.region[0], 0);
    EXPECT_EQ(first.region[1], 0);
    EXPECT_EQ(first.region[2], static_cast<int32_t>(kImageWidth));
    EXPECT_EQ(first.region[3], static_cast<int32_t>(kImageHeight));
    // 100 pixels per cm in the file.
    EXPECT_DOUBLE_EQ(first.pixelsPerMmX, 10.0);
    EXPECT_EQ(first.imageScale, 1.0F);
    // The gradient holds no eye: no eye, no weighted gaze, and a raw file carries no tags.
    EXPECT_EQ(first.leftEye.found, 0);
    EXPECT_EQ(first.rightEye.found, 0);
    EXPECT_EQ(first.gaze.valid, 0);
    EXPECT_EQ(first.leftEye.gazeX, 0.0F);
    EXPECT_EQ(first.intTagCount, nullptr);
    EXPECT_EQ(first.doubleTags, nullptr);
    EXPECT_EQ(first.reserved0[0], 0);
    EXPECT_EQ(first.reserved7[7], 0);

    NBFrameRecord second = Untouched();
    NBFrameRecord third = Untouched();
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &second), NB_OK);
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &third), NB_OK);
    EXPECT_EQ(second.frameNumber, first.frameNumber + 1);
    EXPECT_EQ(third.frameNumber, first.frameNumber + 2);
    EXPECT_NEAR(third.timeStamp - second.timeStamp, 33.333, 1e-6);
}

TEST_F(FrameDeliveryTest, NoFrameInTimeGivesTimeoutAndLeavesTheRecordAlone)
{
    // Without an image path every grab fails, so nothing is ever published.
    EnumerateFileDevices(1);
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    NBFrameRecord frame = Untouched();
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 50, &frame), NB_ERROR_TIMEOUT);
    EXPECT_TRUE(IsUntouched(frame));
    // A device that does not run publishes nothing either.
    EnumerateFileDevices(2);
    EXPECT_EQ(GetDeviceFrame(Api(), 2, 0, &frame), NB_ERROR_TIMEOUT);
    EXPECT_TRUE(IsUntouched(frame));
}

TEST_F(FrameDeliveryTest, FrameAskedForWithoutWaitingIsDeliveredByTheNextRequestAtOnce)
{
    StartWithImage(1, m_image);
    NBFrameRecord frame = Untouched();
    const NBErrorCode first = GetDeviceFrame(Api(), 1, 0, &frame);
    if (first == NB_ERROR_TIMEOUT)
    {
        EXPECT_TRUE(IsUntouched(frame));
    }
    // The frame that request asked for is published all the same ...
    const ThreadModel* device = Api().Registry().FindThreadModel(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device->BufferIndices()[2] < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(device->BufferIndices()[2], 0);
    // ... and, unless the first request already took it, the next one takes it without waiting.
    if (first == NB_ERROR_TIMEOUT)
    {
        EXPECT_EQ(GetDeviceFrame(Api(), 1, 0, &frame), NB_OK);
        EXPECT_EQ(frame.width, kImageWidth);
    }
}

TEST_F(FrameDeliveryTest, FrameLeftUntakenWhenTheDeviceStopsIsNotDeliveredLater)
{
    StartWithImage(1, m_image);
    ThreadModel* device = Api().Registry().FindThreadModel(1);
    // A request that does not wait makes a frame that nobody takes.
    NBFrameRecord frame = Untouched();
    GetDeviceFrame(Api(), 1, 0, &frame);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device->BufferIndices()[2] < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(StopDeviceOrGroup(Api(), 1), NB_OK);
    frame = Untouched();
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 0, &frame), NB_ERROR_TIMEOUT);
    EXPECT_TRUE(IsUntouched(frame));
}

TEST_F(FrameDeliveryTest, ConcurrentRequestsForOneDeviceEachCopyAWholeFrame)
{
    StartWithImage(1, m_image);
    constexpr int kReaders = 4;
    constexpr int kRequests = 25;
    std::atomic<int> delivered{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < kRequests; ++i)
                {
                    NBFrameRecord frame = Untouched();
                    const NBErrorCode code = GetDeviceFrame(Api(), 1, 200, &frame);
                    if (code == NB_OK)
                    {
                        ++delivered;
                        if (frame.width != kImageWidth || frame.height != kImageHeight || frame.deviceId != 1 ||
                            frame.region[2] != static_cast<int32_t>(kImageWidth))
                            ++torn;
                    }
                    else if (code != NB_ERROR_TIMEOUT || !IsUntouched(frame))
                    {
                        ++torn;
                    }
                }
            });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(delivered.load(), 0);
}

TEST_F(FrameDeliveryTest, ArgumentsAreCheckedBeforeAnythingHappens)
{
    EnumerateFileDevices(1);
    NBFrameRecord frame = Untouched();
    EXPECT_EQ(GetDeviceFrame(Api(), 99, -1, &frame), NB_ERROR_FAILED);
    EXPECT_EQ(GetDeviceFrame(Api(), 99, 10, &frame), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 10, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(IsUntouched(frame));
}

TEST_F(FrameDeliveryTest, RestartedDeviceDeliversAgain)
{
    StartWithImage(1, m_image);
    NBFrameRecord frame;
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
    const uint32_t before = frame.frameNumber;
    ASSERT_EQ(StopDeviceOrGroup(Api(), 1), NB_OK);
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
    EXPECT_GT(frame.frameNumber, before);
    EXPECT_EQ(frame.width, kImageWidth);
}

TEST_F(FrameDeliveryTest, ImageChangedWhileRunningIsReadByTheNextFrame)
{
    EnumerateFileDevices(1);
    const std::string wide = WriteImage(m_folder, "wide.raw", MakeRawImage(80, 10, 50.0F));
    SetImagePath(1, wide);
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    NBFrameRecord frame;
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
    EXPECT_EQ(frame.width, 80u);
    EXPECT_DOUBLE_EQ(frame.pixelsPerMmX, 5.0);
    // Changed while running: the next frame reads the other file.
    SetImagePath(1, m_image);
    ASSERT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
    EXPECT_EQ(frame.width, kImageWidth);
}
} // namespace
} // namespace VDNB2::test
