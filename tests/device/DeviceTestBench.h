#pragma once
// A library context with file devices, in cache folders of its own, for the tests of groups, indicators and
// settings.
#include "device/ApiContext.h"
#include "nimbra2.h"
#include "support/StandIns.h"
#include "support/TempFolder.h"
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace VDNB2
{
class SettingsContainer;
struct DeviceSettingsRecord;

namespace test
{
class DeviceTestBench
{
public:
    DeviceTestBench();
    /// Stops every device before the context goes.
    ~DeviceTestBench();

    ApiContext& Api() { return m_api; }
    ApiRegistry& Registry() { return m_api.Registry(); }

    /// Registers a container holding these keys and values.
    NBSettingsId Settings(std::initializer_list<std::pair<const char*, std::string>> entries);
    SettingsContainer& Container(NBSettingsId id);
    /// Offers `count` file devices, each reading a small eye image, and returns their ids. Their settings-changed
    /// events are left set, so that a start hands the image to the camera.
    std::vector<NBDeviceId> FileDevices(int32_t count);
    /// A copy of the device's live settings.
    DeviceSettingsRecord LiveSettings(NBDeviceId device);
    /// True when the device's settings-changed event was set since the last look (the look consumes it).
    bool SettingsChanged(NBDeviceId device);
    /// The path of a file in the cache folder, empty when it is not there.
    std::string CacheFile(const std::string& name) const;

    const std::string& ImagePath() const { return m_imagePath; }

private:
    KnownFolderStandIns m_folders;
    TempFolder m_images;
    std::string m_imagePath;
    ApiContext m_api;
};
} // namespace test
} // namespace VDNB2
