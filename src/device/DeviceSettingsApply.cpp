#include "device/DeviceSettingsApply.h"
#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/DeviceSettingsTable.h"
#include "settings/SettingsContainer.h"
#include <cstring>
#include <functional>
#include <vector>

namespace VDNB2
{
namespace
{
/// Raises the flag of each block of `working` that differs from `current`, so that the processing thread hands
/// that block on again. Flags are only ever raised.
void RaiseChangedFlags(DeviceSettingsRecord& working, const DeviceSettingsRecord& current)
{
    if (!(working.m_camera == current.m_camera))
    {
        working.m_camera.m_applyFlag = true;
    }
    if (!(working.m_gazeFilter == current.m_gazeFilter))
    {
        working.m_gazeFilter.m_present = true;
    }
    ImageProcSettings& imageProc = working.m_imageProc;
    if (!(imageProc == current.m_imageProc))
    {
        imageProc.m_present = true;
    }
    ProcessingSettings& processing = imageProc.m_processing;
    const ProcessingSettings& currentProcessing = current.m_imageProc.m_processing;
    if (!(processing == currentProcessing))
    {
        processing.m_eyeProc.m_present = true; // the flag of the whole block
    }
    if (!(processing.m_crProc == currentProcessing.m_crProc))
    {
        processing.m_crProc.m_present = true;
    }
    if (!(processing.m_pupilProc == currentProcessing.m_pupilProc))
    {
        processing.m_pupilProc.m_present = true;
    }
}

/// A registered file device's object and serial number, as the settings operations need them.
struct FileDeviceRef
{
    ThreadModel* model = nullptr;
    std::string serialNumber;
};

/// 0 with the device found; 1 for an unregistered device; 10 when the device went away or is a tracker, whose
/// settings travel through its message protocol, which is not built here.
NBErrorCode FindFileDevice(ApiRegistry& registry, NBDeviceId device, FileDeviceRef& found)
{
    DeviceDescriptor descriptor;
    if (!registry.GetDeviceDescriptor(device, &descriptor))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    found.model = registry.FindThreadModel(device);
    if (found.model == nullptr || found.model->Camera() == nullptr || found.model->Camera()->IsUsbCamera())
    {
        return NB_ERROR_FAILED;
    }
    found.serialNumber.assign(descriptor.serialNumber, strnlen(descriptor.serialNumber, kDescriptorTextSize));
    return NB_OK;
}

/// Runs `onDevice` for a device id, or for each member of a group in list order until the first result other
/// than 0 (a member that is no longer registered gives 1).
NBErrorCode ForDeviceOrMembers(ApiRegistry& registry, int32_t id,
                               const std::function<NBErrorCode(NBDeviceId)>& onDevice)
{
    if (!registry.HasDeviceGroup(id))
    {
        return onDevice(id);
    }
    std::vector<NBDeviceId> members;
    if (!registry.GetGroupDeviceIds(id, members))
    {
        return NB_ERROR_FAILED;
    }
    for (const NBDeviceId member : members)
    {
        const NBErrorCode result = registry.HasDevice(member) ? onDevice(member) : NB_ERROR_UNKNOWN_DEVICE;
        if (result != NB_OK)
        {
            return result;
        }
    }
    return NB_OK;
}

NBErrorCode ImportIntoDevice(ApiRegistry& registry, NBDeviceId device, NBSettingsId settings)
{
    FileDeviceRef fileDevice;
    if (const NBErrorCode found = FindFileDevice(registry, device, fileDevice); found != NB_OK)
    {
        return found;
    }
    // The container is shared with the application's threads; its lock keeps their changes out meanwhile.
    const MutexGuard lock(registry.SettingsMutex(), kRegistryLockTimeout);
    SettingsContainer* container = lock ? registry.FindSettings(settings) : nullptr;
    if (container == nullptr || !DeviceSettingsApply(registry, device, container))
    {
        return NB_ERROR_FAILED;
    }
    const std::string path = GetWritableCachePath(LastDeviceSettingsFileName(fileDevice.serialNumber));
    // Without a cache path the save would fall back on the container's own file name: better none at all.
    if (path.empty() || !container->SaveFile(path.c_str()))
    {
        LogWrite("The last settings of device %d could not be saved", device);
    }
    return NB_OK;
}

NBErrorCode ImportLastIntoDevice(ApiRegistry& registry, NBDeviceId device)
{
    FileDeviceRef fileDevice;
    if (const NBErrorCode found = FindFileDevice(registry, device, fileDevice); found != NB_OK)
    {
        return found;
    }
    SettingsContainer container;
    const std::string path = FindCacheFile(LastDeviceSettingsFileName(fileDevice.serialNumber));
    if (!path.empty())
    {
        container.LoadFile(path.c_str());
    }
    return DeviceSettingsApply(registry, device, &container) ? NB_OK : NB_ERROR_FAILED;
}
} // namespace

bool DeviceSettingsApply(ApiRegistry& registry, NBDeviceId device, const SettingsContainer* container)
{
    ThreadModel* model = registry.FindThreadModel(device);
    DeviceSettingsRecord current;
    if (model == nullptr || !model->GetDeviceSettings(false, current) || container == nullptr)
    {
        return false;
    }
    DeviceSettingsRecord working(current);
    SettingsTableApply(*container, DeviceSettingsTable(working));
    RaiseChangedFlags(working, current);

    if (StoreDeviceSettings(*model, working) == SettingsStore::TimedOut)
    {
        LogWrite("The settings of device %d were not stored: their lock timed out", device);
        return false;
    }
    return true;
}

SettingsStore StoreDeviceSettings(ThreadModel& device, const DeviceSettingsRecord& settings)
{
    bool locked = false;
    const bool stored = device.EditDeviceSettings(
        [&](DeviceSettingsRecord& live)
        {
            locked = true;
            if (settings == live)
            {
                return false;
            }
            live = settings;
            return true;
        });
    if (!locked)
    {
        return SettingsStore::TimedOut;
    }
    return stored ? SettingsStore::Stored : SettingsStore::Unchanged;
}

std::string LastDeviceSettingsFileName(const std::string& serialNumber)
{
    return SafeFileName(serialNumber) + ".txt";
}

NBErrorCode ImportDeviceSettings(ApiContext& api, int32_t deviceOrGroup, NBSettingsId settings)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasSettings(settings))
    {
        return NB_ERROR_UNKNOWN_SETTINGS;
    }
    return ForDeviceOrMembers(registry, deviceOrGroup,
                              [&](NBDeviceId device) { return ImportIntoDevice(registry, device, settings); });
}

NBErrorCode ImportLastDeviceSettings(ApiContext& api, int32_t deviceOrGroup)
{
    ApiRegistry& registry = api.Registry();
    return ForDeviceOrMembers(registry, deviceOrGroup,
                              [&](NBDeviceId device) { return ImportLastIntoDevice(registry, device); });
}

NBErrorCode ExportDeviceSettings(ApiContext& api, NBDeviceId device, NBSettingsId settings)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (!registry.HasSettings(settings))
    {
        return NB_ERROR_UNKNOWN_SETTINGS;
    }
    // Only a tracker reports its settings, through its message protocol; a file device has none to report.
    return NB_ERROR_FAILED;
}

NBErrorCode IsDeviceSettingSupported(ApiContext& api, NBDeviceId device, const char* key)
{
    if (!api.Registry().HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (key == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    // Only a tracker can be asked, through its message protocol; a file device knows no settings of its own.
    return NB_ERROR_FAILED;
}
} // namespace VDNB2
