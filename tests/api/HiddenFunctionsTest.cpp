// The service functions that the system settings hand out by address, called through those addresses.
#include "ApiTestSupport.h"
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace VDNB2::test
{
namespace
{
constexpr NBDeviceId kUnregistered = 0x7FFFFF00;

const std::array<const char*, 11> kNames = {
    "NBDevice_WriteOnCameraData",
    "NBDevice_ReadOnCameraData",
    "NBDevice_SetDeviceRegister",
    "NBDevice_GetDeviceRegister",
    "NBDevice_SendUsbData",
    "NBDevice_SetImageProcessingMetricsMode",
    "NBDevice_GetImageProcessingMetrics",
    "NBDevice_SetStaticImage",
    "NBDevice_StopStaticImage",
    "NBDevice_SetAdvancedSharpnessMode",
    "NBDevice_GetAdvancedSharpnessData",
};

/// The address that NBSystem_GetSettings stores under `name`; null when it stores none.
void* AddressOf(const char* name)
{
    const NBSettingsId settings = NewSettings();
    EXPECT_EQ(NBSettings_AddSetting(settings, name), NB_OK);
    EXPECT_EQ(NBSystem_GetSettings(settings), NB_OK);
    void* address = nullptr;
    EXPECT_EQ(NBSettings_GetValueVoidPointer(settings, name, &address), NB_OK);
    return address;
}

template <class Function> Function Get(const char* name)
{
    return reinterpret_cast<Function>(AddressOf(name));
}

/// Each function called on one device with harmless arguments that pass its own checks.
std::vector<std::pair<std::string, std::function<NBErrorCode(NBDeviceId)>>> CallsOnDevice()
{
    static char text[64] = {};
    static uint8_t bytes[64] = {};
    static std::array<uint8_t, NB_METRICS_BLOCK_SIZE> metrics{};
    static std::array<uint8_t, NB_SHARPNESS_RECORD_SIZE> records{};
    static const int32_t rectangle[4] = {1, 2, 3, 4};
    return {
        {"write", [](NBDeviceId id) { return Get<NBDevice_WriteOnCameraDataFn>(kNames[0])(id, "text"); }},
        {"read", [](NBDeviceId id) { return Get<NBDevice_ReadOnCameraDataFn>(kNames[1])(id, sizeof text, text); }},
        {"set register", [](NBDeviceId id) { return Get<NBDevice_SetDeviceRegisterFn>(kNames[2])(id, 0, 4, 5); }},
        {"get register",
         [](NBDeviceId id)
         {
             uint32_t value = 0;
             return Get<NBDevice_GetDeviceRegisterFn>(kNames[3])(id, 1, 4, &value);
         }},
        {"send data",
         [](NBDeviceId id)
         {
             int32_t size = sizeof bytes;
             return Get<NBDevice_SendUsbDataFn>(kNames[4])(id, bytes, 24, bytes, &size, 50);
         }},
        {"metrics mode",
         [](NBDeviceId id) { return Get<NBDevice_SetImageProcessingMetricsModeFn>(kNames[5])(id, 1, 1); }},
        {"metrics",
         [](NBDeviceId id) { return Get<NBDevice_GetImageProcessingMetricsFn>(kNames[6])(id, 10, metrics.data()); }},
        {"static image", [](NBDeviceId id)
         { return Get<NBDevice_SetStaticImageFn>(kNames[7])(id, 8, 8, 1.0, 2.0, 3, bytes, nullptr); }},
        {"stop static image", [](NBDeviceId id) { return Get<NBDevice_StopStaticImageFn>(kNames[8])(id); }},
        {"sharpness mode",
         [](NBDeviceId id) { return Get<NBDevice_SetAdvancedSharpnessModeFn>(kNames[9])(id, 1, rectangle, 1); }},
        {"sharpness",
         [](NBDeviceId id)
         {
             uint64_t value = 0;
             int32_t count = 1;
             return Get<NBDevice_GetAdvancedSharpnessDataFn>(kNames[10])(id, 10, &value, records.data(), &count);
         }},
    };
}

TEST(HiddenFunctions, EachNameIsGivenADistinctAddressAndOnlyNamesTheContainerHolds)
{
    std::set<void*> addresses;
    for (const char* name : kNames)
    {
        void* address = AddressOf(name);
        EXPECT_NE(address, nullptr) << name;
        addresses.insert(address);
    }
    EXPECT_EQ(addresses.size(), kNames.size());

    // A container without the keys gains none of them.
    const NBSettingsId settings = NewSettings();
    ASSERT_EQ(NBSettings_AddSetting(settings, "SystemLogMaxFileCount"), NB_OK);
    ASSERT_EQ(NBSystem_GetSettings(settings), NB_OK);
    for (const char* name : kNames)
        EXPECT_EQ(ValueText(settings, name), "<code 15>") << name;
}

TEST(HiddenFunctions, AnUnregisteredIdIsRefusedByEveryFunction)
{
    const NBDeviceGroupId group = []
    {
        NBDeviceGroupId id = 0;
        EXPECT_EQ(NBDeviceGroup_Create(&id), NB_OK);
        return id;
    }();
    for (const auto& [what, call] : CallsOnDevice())
    {
        EXPECT_EQ(call(kUnregistered), NB_ERROR_UNKNOWN_DEVICE) << what;
        EXPECT_EQ(call(group), NB_ERROR_UNKNOWN_DEVICE) << what << ": a group is no device";
    }
}

TEST(HiddenFunctions, AFileDeviceHasNoUserDataAndServesNoTrackerFunction)
{
    const std::vector<NBDeviceId> devices = EnumerateFileDevices(1);
    ASSERT_EQ(devices.size(), 1U);
    for (const auto& [what, call] : CallsOnDevice())
        EXPECT_EQ(call(devices[0]), NB_ERROR_FAILED) << what;

    char untouched[8] = "same";
    EXPECT_EQ(Get<NBDevice_ReadOnCameraDataFn>(kNames[1])(devices[0], sizeof untouched, nullptr),
              NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Get<NBDevice_ReadOnCameraDataFn>(kNames[1])(devices[0], sizeof untouched, untouched), NB_ERROR_FAILED);
    EXPECT_STREQ(untouched, "same");
    EXPECT_EQ(Get<NBDevice_WriteOnCameraDataFn>(kNames[0])(devices[0], nullptr), NB_ERROR_FAILED);
    EXPECT_EQ(Get<NBDevice_GetImageProcessingMetricsFn>(kNames[6])(devices[0], 10, nullptr), NB_ERROR_INVALID_ARGUMENT)
        << "the block is checked before the kind of camera";
}
} // namespace
} // namespace VDNB2::test
