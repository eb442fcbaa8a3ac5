// The device-group functions of the public interface, and the device functions that take a group id.
#include "ApiTestSupport.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
constexpr NBDeviceId kUnregistered = 0x7FFFFF00;
constexpr int32_t kFrameTimeoutMs = 5000;

NBDeviceGroupId NewGroup()
{
    NBDeviceGroupId group = 0;
    EXPECT_EQ(NBDeviceGroup_Create(&group), NB_OK);
    return group;
}

TEST(DeviceGroupExports, MembershipIsKeptInOrderAndChecksTheDeviceFirst)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    ASSERT_EQ(ids.size(), 2U);
    const NBDeviceGroupId group = NewGroup();
    EXPECT_EQ(NBDeviceGroup_Create(nullptr), NB_ERROR_INVALID_ARGUMENT);

    EXPECT_EQ(NBDeviceGroup_AddDevice(kUnregistered, kUnregistered + 1), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDeviceGroup_AddDevice(kUnregistered, ids[0]), NB_ERROR_UNKNOWN_DEVICE_GROUP);
    EXPECT_EQ(NBDeviceGroup_RemoveDevice(group, kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
    ASSERT_EQ(NBDeviceGroup_AddDevice(group, ids[1]), NB_OK);
    ASSERT_EQ(NBDeviceGroup_AddDevice(group, ids[0]), NB_OK);

    NBDeviceId members[2] = {0, 0};
    int32_t count = 1;
    EXPECT_EQ(NBDeviceGroup_Enumerate(group, &count, members), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(members[0], ids[1]);
    count = 2;
    EXPECT_EQ(NBDeviceGroup_Enumerate(group, &count, members), NB_OK);
    EXPECT_EQ(members[1], ids[0]);
    EXPECT_EQ(NBDeviceGroup_Enumerate(group, nullptr, members), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDeviceGroup_Enumerate(kUnregistered, &count, members), NB_ERROR_UNKNOWN_DEVICE_GROUP);

    ASSERT_EQ(NBDeviceGroup_RemoveDevice(group, ids[1]), NB_OK);
    count = 2;
    EXPECT_EQ(NBDeviceGroup_Enumerate(group, &count, members), NB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(members[0], ids[0]);
}

TEST(DeviceGroupExports, AStartedGroupDeliversItsMembersFrames)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    ASSERT_EQ(ids.size(), 2U);
    const std::string image = EyeImageFile(160, 120);
    const NBDeviceGroupId group = NewGroup();
    for (NBDeviceId id : ids)
        ASSERT_EQ(NBDeviceGroup_AddDevice(group, id), NB_OK);
    ASSERT_EQ(UseImageFile(group, image), NB_OK) << "device settings go to every member";
    ASSERT_EQ(NBDevice_Start(group), NB_OK);
    EXPECT_EQ(NBDevice_SetIndicator(group, 2, 1), NB_OK);

    NBFrameRecord frames[2];
    int32_t count = 1;
    EXPECT_EQ(NBDeviceGroup_GetFrame(group, kFrameTimeoutMs, &count, frames), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 1);
    count = 2;
    ASSERT_EQ(NBDeviceGroup_GetFrame(group, kFrameTimeoutMs, &count, frames), NB_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(frames[0].deviceId, ids[0]);
    EXPECT_EQ(frames[1].deviceId, ids[1]);
    EXPECT_EQ(frames[1].width, 160U);

    NBFrameRecord chosen;
    ASSERT_EQ(NBDevice_GetFrame(group, 0, &chosen), NB_OK) << "a group asks its members with its own time-out";
    EXPECT_NE(std::find(ids.begin(), ids.end(), chosen.deviceId), ids.end());

    EXPECT_EQ(NBDevice_Stop(group), NB_OK);
    NBDeviceStatus status = -1;
    ASSERT_EQ(NBDevice_GetStatus(ids[1], &status), NB_OK);
    EXPECT_NE(status, NB_DEVICE_STATUS_STREAMING);
}

TEST(DeviceGroupExports, GroupFrameRequestsCheckTheirArguments)
{
    const NBDeviceGroupId group = NewGroup();
    NBFrameRecord frame;
    int32_t count = 1;
    EXPECT_EQ(NBDeviceGroup_GetFrame(kUnregistered, 10, &count, &frame), NB_ERROR_UNKNOWN_DEVICE_GROUP);
    EXPECT_EQ(NBDeviceGroup_GetFrame(group, 10, nullptr, &frame), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDevice_GetFrame(group, 10, &frame), NB_ERROR_FAILED) << "a group without members";
    EXPECT_EQ(NBDevice_Start(group), NB_OK) << "an empty group has nothing to start";
    uint32_t mode = 0;
    EXPECT_EQ(NBDevice_GetIndicator(group, 2, &mode), NB_ERROR_UNKNOWN_DEVICE);
}
} // namespace
} // namespace VDNB2::test
