#include "device/ThreadModel.h"
#include "SettingsLockHolder.h"
#include "calibration/TrackingState.h"
#include "camera/ProcThreadOutput.h"
#include "camera/PseudoCamera.h"
#include "settings/DeviceSettingsRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <stdexcept>

namespace VDNB2
{
namespace
{
std::unique_ptr<ThreadModel> MakeFileDevice()
{
    return std::make_unique<ThreadModel>(std::make_unique<VDCamera_Pseudo>("Pseudo Camera", "1PCSN", "", 0));
}

int32_t IndexOf(const ThreadModel& device, const ProcThreadOutput* frame)
{
    for (int32_t i = 0; i < 3; ++i)
        if (device.Frame(i) == frame)
            return i;
    return -1;
}

/// The index of the frame that a take gives, or -1 when none is taken within `timeoutMs`.
int32_t TakeIndex(ThreadModel& device, uint32_t timeoutMs)
{
    int32_t index = -1;
    device.ReadNewestFrame(timeoutMs, [&](const ProcThreadOutput& frame) { index = IndexOf(device, &frame); });
    return index;
}

/// Acquires and publishes one frame; returns its index.
int32_t WriteOneFrame(ThreadModel& device)
{
    const int32_t index = IndexOf(device, device.AcquireWriteFrame());
    EXPECT_TRUE(device.PublishFrame());
    return index;
}

TEST(ThreadModelTest, NewDeviceHasNoFramesInUseAndWritesRoundTheThreeWhileNothingIsHeld)
{
    auto device = MakeFileDevice();
    EXPECT_EQ(device->BufferIndices(), (std::array<int32_t, 3>{-1, -1, -1}));
    std::array<int32_t, 5> order{};
    for (auto& index : order)
        index = WriteOneFrame(*device);
    // The newest frame is never written again before a newer one is published, so a lone writer cycles.
    EXPECT_EQ(order, (std::array<int32_t, 5>{0, 1, 2, 0, 1}));
}

TEST(ThreadModelTest, WriterAvoidsTheHeldAndTheNewestFrame)
{
    auto device = MakeFileDevice();
    WriteOneFrame(*device);              // 0
    ASSERT_EQ(TakeIndex(*device, 0), 0); // reader holds 0
    EXPECT_EQ(WriteOneFrame(*device), 1);
    EXPECT_EQ(WriteOneFrame(*device), 2);
    EXPECT_EQ(WriteOneFrame(*device), 1);
    EXPECT_EQ(device->BufferIndices(), (std::array<int32_t, 3>{0, 1, 1}));
}

TEST(ThreadModelTest, FrameAcquiredButNotPublishedIsNeverDelivered)
{
    auto device = MakeFileDevice();
    WriteOneFrame(*device); // 0 is the newest
    const int32_t failed = IndexOf(*device, device->AcquireWriteFrame());
    EXPECT_EQ(failed, 1);
    // The publish of frame 0 was taken by nobody yet, so one take succeeds, with frame 0.
    EXPECT_EQ(TakeIndex(*device, 0), 0);
    // The next write moves on from the failed slot, past the frame that is both held and newest.
    EXPECT_EQ(IndexOf(*device, device->AcquireWriteFrame()), 2);
}

TEST(ThreadModelTest, EachPublishReleasesOneTake)
{
    auto device = MakeFileDevice();
    EXPECT_EQ(TakeIndex(*device, 0), -1);
    WriteOneFrame(*device);
    WriteOneFrame(*device);
    // Two publishes, one take: the take gets the newest and the next take waits for another publish.
    EXPECT_EQ(TakeIndex(*device, 0), 1);
    EXPECT_EQ(TakeIndex(*device, 10), -1);
}

TEST(ThreadModelTest, APublishBetweenTheWaitAndTheTakeIsNotDeliveredTwice)
{
    auto device = MakeFileDevice();
    WriteOneFrame(*device); // 0
    ASSERT_TRUE(device->WaitForPublish(0));
    // The writer publishes again after the reader's wait returned and before it takes the buffer lock.
    EXPECT_EQ(WriteOneFrame(*device), 1);
    int32_t taken = -1;
    ASSERT_TRUE(device->TakeNewestFrame([&](const ProcThreadOutput& frame) { taken = IndexOf(*device, &frame); }));
    EXPECT_EQ(taken, 1);
    // Frame 1 is delivered: the next request waits for a newer one instead of handing it out again.
    EXPECT_EQ(TakeIndex(*device, 0), -1);
    EXPECT_EQ(WriteOneFrame(*device), 2);
    EXPECT_EQ(TakeIndex(*device, 0), 2);
}

TEST(ThreadModelTest, ChangedSettingsAreReportedOnce)
{
    auto device = MakeFileDevice();
    DeviceSettingsRecord copy;
    EXPECT_FALSE(device->GetDeviceSettings(true, copy));
    ASSERT_TRUE(device->EditDeviceSettings(
        [](DeviceSettingsRecord& live)
        {
            live.m_camera.m_DeviceExposure = 12.5;
            return true;
        }));
    EXPECT_TRUE(device->GetDeviceSettings(true, copy));
    EXPECT_EQ(copy.m_camera.m_DeviceExposure, 12.5);
    EXPECT_FALSE(device->GetDeviceSettings(true, copy));
    // An edit that changes nothing does not wake the processing thread.
    EXPECT_FALSE(device->EditDeviceSettings([](DeviceSettingsRecord&) { return false; }));
    EXPECT_FALSE(device->GetDeviceSettings(true, copy));
}

TEST(ThreadModelTest, AChangeWhoseCopyTimedOutIsReportedAtTheNextLook)
{
    auto device = MakeFileDevice();
    DeviceSettingsRecord copy;
    ASSERT_TRUE(device->EditDeviceSettings(
        [](DeviceSettingsRecord& live)
        {
            live.m_camera.m_DeviceExposure = 7.5;
            return true;
        }));
    {
        const test::SettingsLockHolder holder(*device);
        EXPECT_FALSE(device->GetDeviceSettings(true, copy));
    }
    // No further change comes, yet the processing thread must still get this one.
    EXPECT_TRUE(device->GetDeviceSettings(true, copy));
    EXPECT_EQ(copy.m_camera.m_DeviceExposure, 7.5);
    EXPECT_FALSE(device->GetDeviceSettings(true, copy));
}

TEST(ThreadModelTest, NewDeviceTakesTheCameraDefaultsAndTheDefaultIndicators)
{
    auto device = MakeFileDevice();
    DeviceSettingsRecord settings;
    ASSERT_TRUE(device->GetDeviceSettings(false, settings));
    EXPECT_EQ(settings.m_camera.m_DeviceExposure, 8.0);
    EXPECT_EQ(settings.m_camera.m_DeviceDistance, 60.0);
    EXPECT_EQ(settings.m_camera.m_DeviceIRLightMode, 1);
    EXPECT_EQ(settings.m_camera.m_DeviceGainMode, 0);
    EXPECT_FALSE(settings.m_camera.m_DeviceDisplayWindowEnabled);
    EXPECT_TRUE(settings.m_camera.m_applyFlag);
    EXPECT_TRUE(settings.m_flags.m_DeviceImageProcessingEnabled);
    EXPECT_EQ(settings.m_gazeFilter.m_fixedParameter1, 1000);
    EXPECT_EQ(device->Indicators(), (std::map<uint32_t, uint32_t>{{2, 0}, {3, 1}}));
    EXPECT_TRUE(device->SetIndicator(5, 7));
    EXPECT_EQ(device->Indicators().at(5), 7u);
}

TEST(ThreadModelTest, OutputFramesAreAllocatedForTheSensorAndReadAsZero)
{
    auto device = MakeFileDevice();
    for (int32_t i = 0; i < 3; ++i)
    {
        const ProcThreadOutput* frame = device->Frame(i);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->m_capacityWidth, 5000);
        EXPECT_EQ(frame->m_capacityHeight, 2600);
        EXPECT_EQ(frame->m_tags32.Capacity(), 100u);
        // Sampled rather than scanned: reading all of it would make the pages resident.
        EXPECT_EQ(frame->m_secondBuffer[0], 0);
        EXPECT_EQ(frame->m_secondBuffer[5000 * 2600 - 1], 0);
    }
}
TEST(ThreadModelTest, AProcessingThreadEndedByAnExceptionCanBeStoppedAndStartedAgain)
{
    auto device = MakeFileDevice();
    ASSERT_TRUE(device->StartThread([] { throw std::runtime_error("out of memory"); }));
    EXPECT_FALSE(device->WaitUntilStarted(10000));
    EXPECT_TRUE(device->StopThread(10000));
    EXPECT_FALSE(device->HasThread());
    ASSERT_TRUE(device->StartThread([] {}));
    EXPECT_TRUE(device->StopThread(10000));
}
} // namespace
} // namespace VDNB2
