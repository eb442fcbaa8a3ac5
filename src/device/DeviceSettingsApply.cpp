#include "device/DeviceSettingsApply.h"
#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"
#include "device/TrackerDevice.h"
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

/// A registered device's object, its tracker camera when it is one, and its serial number.
struct DeviceRef
{
    ThreadModel* model = nullptr;
    VDCamera_Smart* tracker = nullptr;
    std::string serialNumber;
};

/// 0 with the device found; 1 for an unregistered device; 10 when the device or its camera went away.
NBErrorCode FindDevice(ApiRegistry& registry, NBDeviceId device, DeviceRef& found)
{
    DeviceDescriptor descriptor;
    if (!registry.GetDeviceDescriptor(device, &descriptor))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    found.model = registry.FindThreadModel(device);
    if (found.model == nullptr || found.model->Camera() == nullptr)
    {
        return NB_ERROR_FAILED;
    }
    found.tracker = AsTracker(found.model->Camera());
    found.serialNumber.assign(descriptor.serialNumber, strnlen(descriptor.serialNumber, kDescriptorTextSize));
    return NB_OK;
}

/// Every key and value of the container, as a tracker takes them.
UsbParameterMap ParametersOf(const SettingsContainer& container)
{
    UsbParameterMap parameters;
    container.ExportToStdMap(&parameters);
    return parameters;
}

/// Saves the container as the device's last settings.
void SaveLastSettings(const ApiRegistry& registry, SettingsContainer& container, NBDeviceId device,
                      const std::string& serialNumber)
{
    // The cache folder's writability is probed with a file of its own, which two saves must not share either.
    const MutexGuard files(registry.SettingsFileMutex(), kRegistryLockTimeout);
    const std::string path = files ? GetWritableCachePath(LastDeviceSettingsFileName(serialNumber)) : std::string();
    // Without a cache path the save would fall back on the container's own file name: better none at all.
    if (path.empty() || !files || !container.SaveFile(path.c_str()))
    {
        LogWrite("The last settings of device %d could not be saved", device);
    }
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

/// Sends every key and value of the container to the tracker, without holding the containers' lock while the
/// tracker answers. 0 when it accepted them; 10 when it refused or did not answer, or the container went away.
NBErrorCode SendContainerToTracker(ApiRegistry& registry, VDCamera_Smart& tracker, NBSettingsId settings)
{
    UsbParameterMap parameters;
    {
        const LockedSettings container = registry.LockSettings(settings);
        if (!container)
        {
            return NB_ERROR_FAILED;
        }
        parameters = ParametersOf(*container);
    }
    return tracker.ApplyParameterMap(parameters) == kUsbStatusSuccess ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode ImportIntoDevice(ApiRegistry& registry, NBDeviceId device, NBSettingsId settings)
{
    DeviceRef found;
    if (const NBErrorCode code = FindDevice(registry, device, found); code != NB_OK)
    {
        return code;
    }
    // A tracker takes every key first; the device's own record follows whether or not it accepted them, and only
    // settings that it accepted are remembered.
    const NBErrorCode sent =
        found.tracker != nullptr ? SendContainerToTracker(registry, *found.tracker, settings) : NB_OK;
    // The container is shared with the application's threads; its lock keeps their changes out meanwhile.
    const LockedSettings container = registry.LockSettings(settings);
    if (!container)
    {
        return NB_ERROR_FAILED;
    }
    const bool applied = DeviceSettingsApply(registry, device, &*container);
    if (found.tracker != nullptr ? sent == NB_OK : applied)
    {
        SaveLastSettings(registry, *container, device, found.serialNumber);
    }
    if (found.tracker != nullptr)
    {
        return sent;
    }
    return applied ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode ImportLastIntoDevice(ApiRegistry& registry, NBDeviceId device)
{
    DeviceRef found;
    if (const NBErrorCode code = FindDevice(registry, device, found); code != NB_OK)
    {
        return code;
    }
    SettingsContainer container;
    const std::string path = FindCacheFile(LastDeviceSettingsFileName(found.serialNumber));
    if (!path.empty())
    {
        container.LoadFile(path.c_str());
    }
    if (found.tracker != nullptr)
    {
        const uint32_t accepted = found.tracker->ApplyParameterMap(ParametersOf(container));
        DeviceSettingsApply(registry, device, &container);
        return accepted == kUsbStatusSuccess ? NB_OK : NB_ERROR_FAILED;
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
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(registry, device, tracker); found != NB_OK)
    {
        return found;
    }
    UsbParameterMap reported;
    UsbMessageParams params;
    params.parameters = &reported;
    const uint32_t status = ExchangeForStatus(*tracker, UsbMessageId::GetParameters, params, kTrackerReplyTimeout);
    if (status != kUsbStatusSuccess)
    {
        return static_cast<NBErrorCode>(status);
    }
    // Only the keys that the container holds take the tracker's values; the container gains no keys.
    const LockedSettings container = registry.LockSettings(settings);
    if (!container)
    {
        return NB_ERROR_FAILED;
    }
    for (const auto& [key, value] : reported)
    {
        if (container->HasKey(key.c_str()))
        {
            container->SetString(key.c_str(), value.c_str());
        }
    }
    return NB_OK;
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
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), device, tracker); found != NB_OK)
    {
        return found;
    }
    return tracker->IsSettingSupported(key) == kUsbStatusSuccess ? NB_OK : NB_ERROR_FAILED;
}
} // namespace VDNB2
