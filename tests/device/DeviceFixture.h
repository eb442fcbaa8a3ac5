#pragma once
// A fresh API context with file devices, and eye images for them to read.
#include "camera/Camera.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/DeviceLifecycle.h"
#include "device/ThreadModel.h"
#include "nimbra2.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SystemSettings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VDNB2::test
{
/// A ".raw" eye image: the 16-byte header and `width` x `height` pixels whose value is (x + 3 y) mod 256.
inline std::vector<uint8_t> MakeRawImage(uint32_t width, uint32_t height, float pixelsPerCm)
{
    std::vector<uint8_t> bytes(16 + std::size_t{width} * height);
    auto put32 = [&](std::size_t at, uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    uint32_t resolutionBits = 0;
    static_assert(sizeof resolutionBits == sizeof pixelsPerCm);
    std::memcpy(&resolutionBits, &pixelsPerCm, sizeof resolutionBits);
    put32(0, width);
    put32(4, height);
    put32(8, resolutionBits);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            bytes[16 + std::size_t{y} * width + x] = static_cast<uint8_t>((x + 3 * y) % 256);
    return bytes;
}

/// Writes `bytes` as the file `name` of the folder and returns its path.
inline std::string WriteImage(const TempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder.File(name);
    EXPECT_TRUE(WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return path;
}

/// A context of its own with `count` enumerated file devices (ids 1 to count in a fresh context).
class DeviceFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kImageWidth = 64;
    static constexpr uint32_t kImageHeight = 48;

    void SetUp() override
    {
        m_image = WriteImage(m_folder, "eye.raw", MakeRawImage(kImageWidth, kImageHeight, 100.0F));
    }

    void TearDown() override
    {
        if (m_api)
            StopAllDevicesOf(*m_api);
    }

    static void StopAllDevicesOf(ApiContext& api)
    {
        for (const NBDeviceId id : api.Registry().GetDeviceIds())
            DeviceStop(api, id);
    }

    ApiContext& Api()
    {
        if (!m_api)
            m_api = std::make_unique<ApiContext>();
        return *m_api;
    }

    void SetFileDeviceCount(int32_t count)
    {
        SystemSettingsRecord system;
        ASSERT_TRUE(Api().Registry().GetSystemSettings(system));
        system.m_SystemPseudoDeviceCount = count;
        ASSERT_TRUE(Api().Registry().SetSystemSettings(system));
    }

    /// Enumerates `count` file devices and returns their ids.
    std::vector<NBDeviceId> EnumerateFileDevices(int32_t count)
    {
        SetFileDeviceCount(count);
        EXPECT_TRUE(DeviceEnumerate(Api()));
        return Api().Registry().GetPresentDeviceIds().value_or(std::vector<NBDeviceId>{});
    }

    /// Points the device at an image file as an applied setting does.
    void SetImagePath(NBDeviceId id, const std::string& path)
    {
        ThreadModel* device = Api().Registry().FindThreadModel(id);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->EditDeviceSettings(
            [&](DeviceSettingsRecord& settings)
            {
                settings.m_camera.m_DevicePseudoFilePath = path;
                settings.m_camera.m_applyFlag = true;
                return true;
            }));
    }

    TempFolder m_folder;
    std::string m_image;
    std::unique_ptr<ApiContext> m_api;
};
} // namespace VDNB2::test
