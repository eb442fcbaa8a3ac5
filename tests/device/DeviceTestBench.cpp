#include "DeviceTestBench.h"
#include "core/CacheFolders.h"
#include "device/DeviceCalls.h"
#include "device/DeviceSettingsApply.h"
#include "device/SystemSettingsApply.h"
#include "device/ThreadModel.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SettingsContainer.h"
#include "support/EyeImage.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace VDNB2::test
{
namespace
{
constexpr float kPixelsPerCm = 40.0F;
}

DeviceTestBench::DeviceTestBench() : m_imagePath(m_images.File("eye.raw"))
{
    const std::vector<uint8_t> raw = MakeRawFile(MakeEyeImage(64, 48, kPixelsPerCm), kPixelsPerCm);
    if (!WriteFileBytes(m_imagePath, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())))
    {
        throw std::runtime_error("the eye image could not be written");
    }
}

DeviceTestBench::~DeviceTestBench()
{
    StopAllDevices(m_api);
}

NBSettingsId DeviceTestBench::Settings(std::initializer_list<std::pair<const char*, std::string>> entries)
{
    SettingsContainer container;
    for (const auto& [key, value] : entries)
    {
        container.SetString(key, value.c_str());
    }
    NBSettingsId id = 0;
    if (!Registry().AddOrReplaceSettings(container, id))
    {
        throw std::runtime_error("no settings container");
    }
    return id;
}

SettingsContainer& DeviceTestBench::Container(NBSettingsId id)
{
    // The bench's threads are the only ones that use the container: its lock is not kept.
    const LockedSettings container = Registry().LockSettings(id);
    if (!container)
    {
        throw std::runtime_error("no such settings container");
    }
    return *container;
}

std::vector<NBDeviceId> DeviceTestBench::FileDevices(int32_t count)
{
    SettingsContainer system;
    system.SetInt64("SystemPseudoDeviceCount", count);
    if (!SystemSettingsApply(m_api, &system))
    {
        throw std::runtime_error("the device count was not applied");
    }
    std::vector<NBDeviceId> ids(static_cast<size_t>(count));
    int32_t found = count;
    if (EnumerateDevices(m_api, &found, ids.data()) != NB_OK || found != count)
    {
        throw std::runtime_error("the file devices were not enumerated");
    }
    SettingsContainer image;
    image.SetString("DevicePseudoFilePath", m_imagePath.c_str());
    for (const NBDeviceId id : ids)
    {
        if (!DeviceSettingsApply(Registry(), id, &image))
        {
            throw std::runtime_error("the image was not set");
        }
    }
    return ids;
}

DeviceSettingsRecord DeviceTestBench::LiveSettings(NBDeviceId device)
{
    DeviceSettingsRecord record;
    ThreadModel* model = Registry().FindThreadModel(device);
    if (model == nullptr || !model->GetDeviceSettings(false, record))
    {
        throw std::runtime_error("no settings");
    }
    return record;
}

bool DeviceTestBench::SettingsChanged(NBDeviceId device)
{
    ThreadModel* model = Registry().FindThreadModel(device);
    DeviceSettingsRecord ignored;
    return model != nullptr && model->GetDeviceSettings(true, ignored);
}

std::string DeviceTestBench::CacheFile(const std::string& name) const
{
    return FindCacheFile(name);
}
} // namespace VDNB2::test
