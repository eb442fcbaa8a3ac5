#include "device/DeviceGroups.h"
#include "DeviceTestBench.h"
#include "device/DeviceCalls.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SettingsContainer.h"
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2
{
namespace
{
class DeviceGroupsTest : public ::testing::Test
{
protected:
    NBDeviceGroupId NewGroup()
    {
        NBDeviceGroupId group = 0;
        EXPECT_EQ(DeviceGroupCreate(m_bench.Api(), &group), NB_OK);
        return group;
    }
    std::vector<NBDeviceId> Members(NBDeviceGroupId group)
    {
        std::vector<NBDeviceId> ids(8);
        int32_t count = static_cast<int32_t>(ids.size());
        EXPECT_EQ(EnumerateGroupDevices(m_bench.Api(), group, &count, ids.data()), NB_OK);
        ids.resize(static_cast<size_t>(count));
        return ids;
    }
    /// The member whose frame a group request delivers.
    NBDeviceId Delivered(NBDeviceGroupId group)
    {
        NBFrameRecord record{};
        EXPECT_EQ(GetDeviceFrame(m_bench.Api(), group, 0, &record), NB_OK);
        return record.deviceId;
    }

    test::DeviceTestBench m_bench;
};

TEST_F(DeviceGroupsTest, MembershipChecksTheDeviceFirstAndKeepsTheOrderOfAddition)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(3);
    const NBDeviceGroupId group = NewGroup();
    ApiContext& api = m_bench.Api();

    EXPECT_EQ(DeviceGroupAddDevice(api, group + 100, group + 200), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(DeviceGroupAddDevice(api, group + 100, devices[0]), NB_ERROR_UNKNOWN_DEVICE_GROUP);
    EXPECT_EQ(DeviceGroupRemoveDevice(api, group + 100, devices[0]), NB_ERROR_UNKNOWN_DEVICE_GROUP);
    EXPECT_EQ(DeviceGroupAddDevice(api, group, group), NB_ERROR_UNKNOWN_DEVICE) << "a group is no member";

    for (const NBDeviceId device : {devices[0], devices[1], devices[2], devices[0]})
    {
        EXPECT_EQ(DeviceGroupAddDevice(api, group, device), NB_OK);
    }
    EXPECT_EQ(Members(group), (std::vector<NBDeviceId>{devices[1], devices[2], devices[0]}));

    EXPECT_EQ(DeviceGroupRemoveDevice(api, group, devices[2]), NB_OK);
    EXPECT_EQ(Members(group), (std::vector<NBDeviceId>{devices[1], devices[0]}));
}

TEST_F(DeviceGroupsTest, EnumeratingIntoASmallArrayWritesWhatFitsAndTellsTheFullCount)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(2);
    const NBDeviceGroupId group = NewGroup();
    for (const NBDeviceId device : devices)
    {
        ASSERT_EQ(DeviceGroupAddDevice(m_bench.Api(), group, device), NB_OK);
    }
    NBDeviceId ids[2] = {-1, -1};
    int32_t count = 1;
    EXPECT_EQ(EnumerateGroupDevices(m_bench.Api(), group, &count, ids), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], devices[0]);
    EXPECT_EQ(ids[1], -1);

    count = 0;
    EXPECT_EQ(EnumerateGroupDevices(m_bench.Api(), group, &count, nullptr), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(EnumerateGroupDevices(m_bench.Api(), group, nullptr, ids), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(EnumerateGroupDevices(m_bench.Api(), group + 100, &count, ids), NB_ERROR_UNKNOWN_DEVICE_GROUP);
}

TEST_F(DeviceGroupsTest, AGroupFrameComesFromTheCurrentMemberWhichFollowsMembershipChanges)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(2);
    const NBDeviceGroupId group = NewGroup();
    NBFrameRecord record{};
    EXPECT_EQ(GetDeviceFrame(m_bench.Api(), group, 0, &record), NB_ERROR_FAILED) << "a group without members";
    EXPECT_EQ(DeviceGroupGetFrame(m_bench.Api(), group + 100, &record), NB_ERROR_UNKNOWN_DEVICE_GROUP);

    for (const NBDeviceId device : devices)
    {
        ASSERT_EQ(DeviceGroupAddDevice(m_bench.Api(), group, device), NB_OK);
    }
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), group), NB_OK);

    EXPECT_EQ(Delivered(group), devices[0]) << "the first member added is current";
    ASSERT_EQ(DeviceGroupRemoveDevice(m_bench.Api(), group, devices[0]), NB_OK);
    EXPECT_EQ(Delivered(group), devices[1]) << "removing the current member makes the first remaining one current";
}

TEST_F(DeviceGroupsTest, EveryMemberIsAskedAndTheCurrentOneAdvancesAfterThreeSecondsOfFrameTime)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(2);
    const NBDeviceGroupId group = NewGroup();
    for (const NBDeviceId device : devices)
    {
        ASSERT_EQ(DeviceGroupAddDevice(m_bench.Api(), group, device), NB_OK);
    }
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), group), NB_OK);

    // A file device's frames are 33.333 ms of frame time apart; every group request takes one from each member.
    NBFrameRecord first{};
    ASSERT_EQ(GetDeviceFrame(m_bench.Api(), group, 0, &first), NB_OK);
    ASSERT_EQ(first.deviceId, devices[0]);
    NBFrameRecord record{};
    int requests = 0;
    while (record.deviceId != devices[1] && requests < 200)
    {
        ASSERT_EQ(GetDeviceFrame(m_bench.Api(), group, 0, &record), NB_OK);
        ++requests;
    }
    EXPECT_EQ(record.deviceId, devices[1]);
    EXPECT_EQ(requests, 92) << "the switch follows the first frame that is more than 3,000 ms after the first";

    // The other member was asked each time too: its own frame numbers kept pace.
    NBFrameRecord frames[2]{};
    int32_t count = 2;
    ASSERT_EQ(DeviceGroupGetFrames(m_bench.Api(), group, 1000, &count, frames), NB_OK);
    EXPECT_EQ(frames[0].deviceId, devices[0]);
    EXPECT_EQ(frames[1].deviceId, devices[1]);
    EXPECT_EQ(frames[0].frameNumber, frames[1].frameNumber);
}

TEST_F(DeviceGroupsTest, GroupFramesGiveOneFrameForEachMemberOrRefuseASmallArray)
{
    const std::vector<NBDeviceId> devices = m_bench.FileDevices(2);
    const NBDeviceGroupId group = NewGroup();
    for (const NBDeviceId device : devices)
    {
        ASSERT_EQ(DeviceGroupAddDevice(m_bench.Api(), group, device), NB_OK);
    }
    NBFrameRecord frames[2]{};
    int32_t count = 1;
    EXPECT_EQ(DeviceGroupGetFrames(m_bench.Api(), group, 100, &count, frames), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 1);

    count = 2;
    EXPECT_EQ(DeviceGroupGetFrames(m_bench.Api(), group, 0, &count, frames), NB_ERROR_TIMEOUT) << "not started";
    EXPECT_EQ(count, 2);

    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), group), NB_OK);
    EXPECT_EQ(DeviceGroupGetFrames(m_bench.Api(), group, 1000, &count, frames), NB_OK);
    EXPECT_EQ(frames[0].deviceId, devices[0]);
    EXPECT_EQ(frames[1].deviceId, devices[1]);
    EXPECT_NE(frames[0].pixels, nullptr);
    EXPECT_EQ(DeviceGroupGetFrames(m_bench.Api(), group + 100, 0, &count, frames), NB_ERROR_UNKNOWN_DEVICE_GROUP);
}
TEST_F(DeviceGroupsTest, SwitchingAMembersImageProcessingIsAnImportKeptInItsLastSettings)
{
    const NBDeviceId device = m_bench.FileDevices(1).front();
    ApiContext& api = m_bench.Api();

    SwitchMemberImageProcessing(api, device, false);
    EXPECT_FALSE(m_bench.LiveSettings(device).m_flags.m_DeviceImageProcessingEnabled);
    SettingsContainer saved;
    ASSERT_TRUE(saved.LoadFile(m_bench.CacheFile("1PCSN.txt").c_str()));
    bool enabled = true;
    EXPECT_TRUE(saved.GetBool("DeviceImageProcessingEnabled", &enabled));
    EXPECT_FALSE(enabled);

    const NBSettingsId switchSettings = api.GroupArbitrationSettings();
    SwitchMemberImageProcessing(api, device, true);
    EXPECT_TRUE(m_bench.LiveSettings(device).m_flags.m_DeviceImageProcessingEnabled);
    EXPECT_EQ(api.GroupArbitrationSettings(), switchSettings) << "one container serves every switch";
}
} // namespace
} // namespace VDNB2
