// The device functions of the public interface with file devices: enumeration, information and status, start
// and stop under both names, frames, device settings and indicators.
#include "ApiTestSupport.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
constexpr NBDeviceId kUnregistered = 0x7FFFFF00;
constexpr uint32_t kImageWidth = 320;
constexpr uint32_t kImageHeight = 240;
constexpr int32_t kFrameTimeoutMs = 5000;

TEST(DeviceExports, EnumerateCopiesAtMostTheCapacityAndReportsTheCount)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    ASSERT_EQ(ids.size(), 2U);
    EXPECT_LT(ids[0], ids[1]);

    NBDeviceId one[2] = {0, -1};
    int32_t count = 1;
    EXPECT_EQ(NBDevice_Enumerate(&count, one), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(one[0], ids[0]);
    EXPECT_EQ(one[1], -1);

    count = 0;
    EXPECT_EQ(NBDevice_Enumerate(&count, nullptr), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2);
    count = 2;
    EXPECT_EQ(NBDevice_Enumerate(&count, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDevice_Enumerate(nullptr, one), NB_ERROR_INVALID_ARGUMENT);

    EXPECT_EQ(EnumerateFileDevices(2), ids) << "a device keeps its id";
}

TEST(DeviceExports, InfoAndStatusOfAFileDevice)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    NBDeviceInfoRecord info;
    std::memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(NBDevice_GetInfo(ids[0], &info), NB_OK);
    EXPECT_STREQ(info.deviceName, "Pseudo Camera");
    EXPECT_GT(std::strlen(info.serialNumber), 0U);
    EXPECT_LT(std::strlen(info.serialNumber), sizeof(info.serialNumber));
    EXPECT_GT(info.sensorWidth, 0U);
    EXPECT_GT(info.sensorHeight, 0U);

    NBDeviceStatus status = -1;
    EXPECT_EQ(NBDevice_GetStatus(ids[0], &status), NB_OK);
    EXPECT_NE(status, NB_DEVICE_STATUS_STREAMING);

    EXPECT_EQ(NBDevice_GetInfo(kUnregistered, nullptr), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_GetInfo(ids[0], nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDevice_GetStatus(kUnregistered, nullptr), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_GetStatus(ids[0], nullptr), NB_ERROR_INVALID_ARGUMENT);
}

TEST(DeviceExports, AStartedFileDeviceDeliversOneNewFrameForEachRequest)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    const NBDeviceId device = ids[0];
    ASSERT_EQ(UseImageFile(device, EyeImageFile(kImageWidth, kImageHeight)), NB_OK);
    ASSERT_EQ(NBDevice_Start(device), NB_OK);
    EXPECT_EQ(NBDevice_Open(device), NB_OK) << "starting a running device succeeds at once";
    NBDeviceStatus status = -1;
    EXPECT_EQ(NBDevice_GetStatus(device, &status), NB_OK);
    EXPECT_EQ(status, NB_DEVICE_STATUS_STREAMING);

    NBFrameRecord first;
    std::memset(&first, 0x5A, sizeof(first));
    ASSERT_EQ(NBDevice_GetFrame(device, kFrameTimeoutMs, &first), NB_OK);
    EXPECT_NE(first.pixels, nullptr);
    EXPECT_EQ(first.width, kImageWidth);
    EXPECT_EQ(first.height, kImageHeight);
    EXPECT_EQ(first.deviceId, device);
    EXPECT_EQ(first.region[0], 0);
    EXPECT_EQ(first.region[2], static_cast<int32_t>(kImageWidth));
    EXPECT_EQ(first.gaze.valid, 0);
    EXPECT_EQ(first.leftEye.gazeX, 0.0f);
    EXPECT_EQ(first.intTagCount, nullptr) << "a .raw image carries no tags";
    EXPECT_TRUE(
        std::all_of(first.reserved0, first.reserved0 + sizeof(first.reserved0), [](uint8_t b) { return b == 0; }));

    NBFrameRecord second;
    ASSERT_EQ(NBDevice_GetFrame(device, kFrameTimeoutMs, &second), NB_OK);
    EXPECT_EQ(second.frameNumber, first.frameNumber + 1);
    EXPECT_GT(second.timeStamp, first.timeStamp);

    EXPECT_EQ(NBDevice_Stop(device), NB_OK);
    EXPECT_EQ(NBDevice_Close(device), NB_OK) << "stopping a stopped device succeeds";
    EXPECT_EQ(NBDevice_GetStatus(device, &status), NB_OK);
    EXPECT_NE(status, NB_DEVICE_STATUS_STREAMING);

    ASSERT_EQ(NBDevice_Start(device), NB_OK) << "a stopped device starts again";
    EXPECT_EQ(NBDevice_GetFrame(device, kFrameTimeoutMs, &second), NB_OK);
    EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
}

TEST(DeviceExports, FrameRequestsCheckTheirArgumentsFirst)
{
    // The third device is started by no other test, so it has never published a frame.
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(3);
    ASSERT_EQ(ids.size(), 3U);
    NBFrameRecord frame;
    std::memset(&frame, 0x5A, sizeof(frame));
    EXPECT_EQ(NBDevice_GetFrame(kUnregistered, -1, &frame), NB_ERROR_FAILED);
    EXPECT_EQ(NBDevice_GetFrame(kUnregistered, 10, &frame), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_GetFrame(ids[2], 10, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDevice_GetFrame(ids[2], 0, &frame), NB_ERROR_TIMEOUT) << "the device does not run";
    EXPECT_EQ(frame.width, 0x5A5A5A5AU);
}

TEST(DeviceExports, StartAndStopRefuseUnregisteredIds)
{
    EXPECT_EQ(NBDevice_Start(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_Open(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_Stop(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_Close(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
}

TEST(DeviceExports, ImportedSettingsBecomeTheDevicesLastSettings)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    NBDeviceInfoRecord info;
    ASSERT_EQ(NBDevice_GetInfo(ids[0], &info), NB_OK);
    const NBSettingsId settings = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(settings, "UnknownToAnyTable", "kept"), NB_OK);

    EXPECT_EQ(NBDevice_ImportSettings(ids[0], settings), NB_OK);
    EXPECT_EQ(NBDevice_ApplySettings(ids[0], settings), NB_OK);
    EXPECT_EQ(NBDevice_ImportLastSettings(ids[0]), NB_OK);
    NBSettingsId last = 0;
    ASSERT_EQ(NBSettings_Load(CacheFile(std::string(info.serialNumber) + ".txt").c_str(), &last), NB_OK);
    EXPECT_EQ(ValueText(last, "UnknownToAnyTable"), "kept");
}

TEST(DeviceExports, DeviceSettingsCallsCheckTheirIdsInOrder)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    const NBSettingsId settings = NewSettings();
    constexpr NBSettingsId kNoSettings = kUnregistered + 1;
    for (const auto& import : {&NBDevice_ImportSettings, &NBDevice_ApplySettings})
    {
        EXPECT_EQ(import(kUnregistered, kNoSettings), NB_ERROR_UNKNOWN_SETTINGS);
        EXPECT_EQ(import(kUnregistered, settings), NB_ERROR_UNKNOWN_DEVICE);
    }
    EXPECT_EQ(NBDevice_ImportLastSettings(kUnregistered), NB_ERROR_UNKNOWN_DEVICE);
    for (const auto& exportSettings : {&NBDevice_ExportSettings, &NBDevice_GetSettings})
    {
        EXPECT_EQ(exportSettings(kUnregistered, kNoSettings), NB_ERROR_UNKNOWN_DEVICE);
        EXPECT_EQ(exportSettings(ids[0], kNoSettings), NB_ERROR_UNKNOWN_SETTINGS);
        EXPECT_EQ(exportSettings(ids[0], settings), NB_ERROR_FAILED) << "a file device cannot report settings";
    }
    EXPECT_EQ(NBDevice_IsSettingSupported(kUnregistered, nullptr), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_IsSettingSupported(ids[0], nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBDevice_IsSettingSupported(ids[0], "DeviceExposure"), NB_ERROR_FAILED);
}

TEST(DeviceExports, IndicatorsOfAFileDeviceAreKeptButCannotBeReadBack)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    EXPECT_EQ(NBDevice_SetIndicator(ids[0], 5, 7), NB_OK);
    EXPECT_EQ(NBDevice_SetIndicator(kUnregistered, 5, 7), NB_ERROR_UNKNOWN_DEVICE);
    uint32_t mode = 99;
    EXPECT_EQ(NBDevice_GetIndicator(ids[0], 5, &mode), NB_ERROR_FAILED);
    EXPECT_EQ(mode, 99U);
    EXPECT_EQ(NBDevice_GetIndicator(kUnregistered, 5, nullptr), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBDevice_GetIndicator(ids[0], 5, nullptr), NB_ERROR_INVALID_ARGUMENT);
}
} // namespace
} // namespace VDNB2::test
