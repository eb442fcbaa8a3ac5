#include "DeviceFixture.h"

#include "calibration/CalibrationRecord.h"
#include "camera/DeviceDescriptor.h"
#include "settings/SettingsContainer.h"

#include <string>
#include <vector>

namespace VDNB2::test
{
namespace
{
using ApiRegistryTest = DeviceFixture;

TEST_F(ApiRegistryTest, AllKindsOfIdComeFromOneCounterInOrder)
{
    EXPECT_EQ(EnumerateFileDevices(2), (std::vector<NBDeviceId>{1, 2}));
    NBSettingsId settings = 0;
    ASSERT_TRUE(Api().Registry().AddOrReplaceSettings(SettingsContainer{}, settings));
    NBDeviceGroupId group = 0;
    ASSERT_TRUE(Api().Registry().CreateDeviceGroup(group));
    NBCalibrationId calibration = 0;
    ASSERT_TRUE(Api().Registry().AddOrReplaceCalibration(CalibrationRecord{}, calibration));
    EXPECT_EQ(settings, 3);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(calibration, 5);
    // A registered id is updated in place and keeps its id.
    ASSERT_TRUE(Api().Registry().AddOrReplaceSettings(SettingsContainer{}, settings));
    EXPECT_EQ(settings, 3);
    EXPECT_EQ(Api().Registry().NextId(), 6);
}

TEST_F(ApiRegistryTest, DeviceKeepsItsIdAndObjectAcrossEnumerations)
{
    ASSERT_EQ(EnumerateFileDevices(2), (std::vector<NBDeviceId>{1, 2}));
    ThreadModel* second = Api().Registry().FindThreadModel(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EnumerateFileDevices(2), (std::vector<NBDeviceId>{1, 2}));
    EXPECT_EQ(Api().Registry().FindThreadModel(2), second);
    // One more file device takes the next id of the shared counter.
    EXPECT_EQ(EnumerateFileDevices(3), (std::vector<NBDeviceId>{1, 2, 3}));
    DeviceDescriptor third;
    ASSERT_TRUE(Api().Registry().GetDeviceDescriptor(3, &third));
    EXPECT_STREQ(third.serialNumber, "3PCSN");
}

TEST_F(ApiRegistryTest, DeviceNotFoundAgainLeavesThePresentSetButStaysRegistered)
{
    ASSERT_EQ(EnumerateFileDevices(3), (std::vector<NBDeviceId>{1, 2, 3}));
    ThreadModel* third = Api().Registry().FindThreadModel(3);
    EXPECT_EQ(EnumerateFileDevices(1), (std::vector<NBDeviceId>{1}));
    EXPECT_EQ(Api().Registry().GetDeviceIds(), (std::vector<NBDeviceId>{1, 2, 3}));
    EXPECT_TRUE(Api().Registry().HasDevice(3));
    // Found again, it comes back with its old id and device object.
    EXPECT_EQ(EnumerateFileDevices(3), (std::vector<NBDeviceId>{1, 2, 3}));
    EXPECT_EQ(Api().Registry().FindThreadModel(3), third);
}

TEST_F(ApiRegistryTest, StatusReadKeepsThePresentSetInStep)
{
    ASSERT_EQ(EnumerateFileDevices(2), (std::vector<NBDeviceId>{1, 2}));
    ASSERT_EQ(EnumerateFileDevices(1), (std::vector<NBDeviceId>{1}));
    // A file camera is never lost, so reading its state puts it back.
    EXPECT_EQ(Api().Registry().UpdateDeviceStatus(2), CameraState::Closed);
    EXPECT_EQ(Api().Registry().GetPresentDeviceIds(), (std::vector<NBDeviceId>{1, 2}));
    EXPECT_EQ(Api().Registry().UpdateDeviceStatus(99), CameraState::Lost);
}

TEST_F(ApiRegistryTest, GroupMembershipKeepsOneEntryPerDeviceAndACurrentMember)
{
    NBDeviceGroupId group = 0;
    ASSERT_TRUE(Api().Registry().CreateDeviceGroup(group));
    for (const NBDeviceId device : {7, 8, 9, 7})
        ASSERT_TRUE(Api().Registry().AddDeviceToGroup(group, device));
    std::vector<NBDeviceId> members;
    ASSERT_TRUE(Api().Registry().GetGroupDeviceIds(group, members));
    EXPECT_EQ(members, (std::vector<NBDeviceId>{8, 9, 7}));
    {
        MutexGuard lock(Api().Registry().GroupMutex(), kRegistryLockTimeout);
        ASSERT_TRUE(lock);
        EXPECT_EQ(Api().Registry().FindDeviceGroupLocked(group)->currentDevice, 7);
    }
    ASSERT_TRUE(Api().Registry().RemoveDeviceFromGroup(group, 7));
    {
        MutexGuard lock(Api().Registry().GroupMutex(), kRegistryLockTimeout);
        EXPECT_EQ(Api().Registry().FindDeviceGroupLocked(group)->currentDevice, 8);
    }
    EXPECT_FALSE(Api().Registry().AddDeviceToGroup(group + 1, 7));
    EXPECT_FALSE(Api().Registry().GetGroupDeviceIds(group + 1, members));
}

TEST_F(ApiRegistryTest, TypedSettingAccessNeedsARegisteredContainer)
{
    NBSettingsId id = 0;
    ASSERT_TRUE(Api().Registry().AddOrReplaceSettings(SettingsContainer{}, id));
    const int32_t value = 42;
    EXPECT_TRUE(Api().Registry().SetSettingValue(id, "DeviceGainValue", NB_SETTING_INT32, &value));
    EXPECT_TRUE(Api().Registry().SetSettingValue(id, "Other", NB_SETTING_INT32, nullptr));
    EXPECT_TRUE(Api().Registry().SetSettingValue(id, "Ignored", 15, &value));
    int32_t size = 0;
    int32_t read = 0;
    EXPECT_TRUE(Api().Registry().GetSettingValue(id, "DeviceGainValue", NB_SETTING_INT32, &size, &read));
    EXPECT_EQ(read, 42);
    EXPECT_TRUE(Api().Registry().GetSettingValue(id, "Other", NB_SETTING_INT32, &size, &read));
    EXPECT_EQ(read, 0);
    EXPECT_FALSE(Api().Registry().HasSettings(id + 1));
    EXPECT_FALSE(Api().Registry().LockSettings(id)->HasKey("Ignored"));
    EXPECT_FALSE(Api().Registry().SetSettingValue(id + 1, "DeviceGainValue", NB_SETTING_INT32, &value));
    EXPECT_FALSE(Api().Registry().GetSettingValue(id, "DeviceGainValue", 15, &size, &read));
}
} // namespace
} // namespace VDNB2::test
