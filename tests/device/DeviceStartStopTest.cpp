#include "DeviceFixture.h"

#include "MissingTiffLibrary.h"
#include "device/DeviceCalls.h"

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
class DeviceStartStopTest : public DeviceFixture
{
protected:
    NBDeviceStatus Status(NBDeviceId id)
    {
        NBDeviceStatus status = -1;
        EXPECT_EQ(GetDeviceStatus(Api(), id, &status), NB_OK);
        return status;
    }

    bool Running(NBDeviceId id) { return Api().Registry().FindThreadModel(id)->IsThreadRunning(); }
};

TEST_F(DeviceStartStopTest, EnumerationFillsTheCallersArrayUpToItsCount)
{
    SetFileDeviceCount(2);
    NBDeviceId ids[2] = {0, 0};
    int32_t count = 1;
    EXPECT_EQ(EnumerateDevices(Api(), &count, ids), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 0);
    count = 2;
    EXPECT_EQ(EnumerateDevices(Api(), &count, ids), NB_OK);
    EXPECT_EQ(ids[1], 2);
    count = 0;
    EXPECT_EQ(EnumerateDevices(Api(), &count, nullptr), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    count = 1;
    EXPECT_EQ(EnumerateDevices(Api(), &count, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(EnumerateDevices(Api(), nullptr, ids), NB_ERROR_INVALID_ARGUMENT);
}

TEST_F(DeviceStartStopTest, EnumerationsBesideEachOtherAlwaysSeeEveryDevice)
{
    SetFileDeviceCount(3);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 40; ++i)
                {
                    NBDeviceId ids[4] = {};
                    int32_t count = 4;
                    if (EnumerateDevices(Api(), &count, ids) != NB_OK || count != 3 || ids[0] != 1 || ids[2] != 3)
                        ++wrong;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DeviceStartStopTest, InfoDescribesAFileDevice)
{
    EnumerateFileDevices(2);
    NBDeviceInfoRecord info;
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(GetDeviceInfo(Api(), 2, &info), NB_OK);
    EXPECT_EQ(info.sensorWidth, 5000u);
    EXPECT_EQ(info.sensorHeight, 2600u);
    EXPECT_STREQ(info.serialNumber, "2PCSN");
    EXPECT_STREQ(info.deviceName, "Pseudo Camera");
    EXPECT_EQ(info.deviceName[NB_DEVICE_TEXT_SIZE - 1], '\0');
    EXPECT_EQ(GetDeviceInfo(Api(), 3, &info), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(GetDeviceInfo(Api(), 2, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(GetDeviceStatus(Api(), 2, nullptr), NB_ERROR_INVALID_ARGUMENT);
    NBDeviceStatus status = 7;
    EXPECT_EQ(GetDeviceStatus(Api(), 3, &status), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(status, 7);
}

TEST_F(DeviceStartStopTest, StartedDeviceStreamsAndStopsClosed)
{
    EnumerateFileDevices(1);
    EXPECT_EQ(Status(1), NB_DEVICE_STATUS_CLOSED);
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    EXPECT_EQ(Status(1), NB_DEVICE_STATUS_STREAMING);
    EXPECT_TRUE(Running(1));
    // A second start finds the thread running and starts no other.
    EXPECT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    EXPECT_EQ(StopDeviceOrGroup(Api(), 1), NB_OK);
    EXPECT_EQ(Status(1), NB_DEVICE_STATUS_CLOSED);
    EXPECT_FALSE(Api().Registry().FindThreadModel(1)->HasThread());
    EXPECT_FALSE(Api().IsWatchThreadRunning());
}

TEST_F(DeviceStartStopTest, UnknownIdsAndDevicesThatNeverRan)
{
    EnumerateFileDevices(1);
    EXPECT_EQ(StartDeviceOrGroup(Api(), 5), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(StopDeviceOrGroup(Api(), 5), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(StopDeviceOrGroup(Api(), 1), NB_OK);
    EXPECT_EQ(StopAllDevices(Api()), NB_OK);
}

TEST_F(DeviceStartStopTest, StartFailsCleanlyWithoutTheTiffLibrary)
{
    EnumerateFileDevices(1);
    {
        MissingTiffLibrary missing;
        ASSERT_TRUE(missing.IsActive());
        // A report left over from an earlier run must not pass for this one.
        Api().Registry().FindThreadModel(1)->StartedEvent().Set();
        EXPECT_EQ(StartDeviceOrGroup(Api(), 1), NB_ERROR_FAILED);
        EXPECT_FALSE(Api().Registry().FindThreadModel(1)->HasThread());
        EXPECT_FALSE(Api().IsWatchThreadRunning());
    }
    EXPECT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
}

TEST_F(DeviceStartStopTest, LeftOverStopRequestDoesNotEndTheNextRun)
{
    EnumerateFileDevices(1);
    SetImagePath(1, m_image);
    Api().Registry().FindThreadModel(1)->StopEvent().Set();
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    NBFrameRecord frame;
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
    EXPECT_TRUE(Running(1));
}

TEST_F(DeviceStartStopTest, GroupStartHandlesEveryMemberAndReportsTheUnregisteredOne)
{
    EnumerateFileDevices(2);
    NBDeviceGroupId group = 0;
    ASSERT_TRUE(Api().Registry().CreateDeviceGroup(group));
    for (const NBDeviceId member : {1, 77, 2})
        Api().Registry().AddDeviceToGroup(group, member);
    EXPECT_EQ(StartDeviceOrGroup(Api(), group), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_TRUE(Running(1));
    EXPECT_TRUE(Running(2));
    EXPECT_EQ(StopDeviceOrGroup(Api(), group), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_FALSE(Running(1));
    EXPECT_FALSE(Running(2));
}

TEST_F(DeviceStartStopTest, StopsBesideEachOtherAndBesideAStartAllSucceed)
{
    EnumerateFileDevices(1);
    SetImagePath(1, m_image);
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
        std::atomic<bool> go{false};
        std::vector<NBErrorCode> results(6, -1);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < results.size(); ++t)
            threads.emplace_back(
                [&, t]
                {
                    while (!go)
                        std::this_thread::yield();
                    // One of them starts again while the others stop.
                    results[t] = t == 0 ? StartDeviceOrGroup(Api(), 1) : StopDeviceOrGroup(Api(), 1);
                });
        go = true;
        for (auto& thread : threads)
            thread.join();
        for (const NBErrorCode result : results)
            EXPECT_EQ(result, NB_OK);
        ASSERT_EQ(StopDeviceOrGroup(Api(), 1), NB_OK);
        EXPECT_FALSE(Api().Registry().FindThreadModel(1)->HasThread());
    }
}

TEST_F(DeviceStartStopTest, ParallelStartsAndStopsLeaveEveryDeviceConsistent)
{
    EnumerateFileDevices(3);
    for (const NBDeviceId id : {1, 2, 3})
        SetImagePath(id, m_image);
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::minstd_rand random(static_cast<unsigned>(t + 1));
                NBFrameRecord frame;
                for (int round = 0; round < kRounds; ++round)
                {
                    const NBDeviceId id = static_cast<NBDeviceId>(1 + random() % 3);
                    NBErrorCode code = NB_OK;
                    NBDeviceStatus status = 0;
                    switch (random() % 4)
                    {
                    case 0:
                        code = StartDeviceOrGroup(Api(), id);
                        break;
                    case 1:
                        code = StopDeviceOrGroup(Api(), id);
                        break;
                    case 2:
                        code = GetDeviceStatus(Api(), id, &status);
                        break;
                    default:
                        // A frame may or may not come, depending on the other threads; it must not fail otherwise.
                        code = GetDeviceFrame(Api(), id, 20, &frame);
                        if (code == NB_ERROR_TIMEOUT)
                            code = NB_OK;
                        break;
                    }
                    if (code != NB_OK)
                        ++failures;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StopAllDevices(Api()), NB_OK);
    for (const NBDeviceId id : {1, 2, 3})
        EXPECT_FALSE(Api().Registry().FindThreadModel(id)->HasThread()) << id;
    EXPECT_FALSE(Api().IsWatchThreadRunning());
    // Every device still works afterwards.
    for (const NBDeviceId id : {1, 2, 3})
    {
        ASSERT_EQ(StartDeviceOrGroup(Api(), id), NB_OK);
        NBFrameRecord frame;
        EXPECT_EQ(GetDeviceFrame(Api(), id, 2000, &frame), NB_OK) << id;
    }
}
} // namespace
} // namespace VDNB2::test
