#include "device/DeviceLifecycle.h"

#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "camera/ProcessWatch.h"
#include "camera/PseudoCamera.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/ProcessingThread.h"
#include "device/ThreadModel.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "settings/SystemSettings.h"

#include <array>
#include <memory>
#include <set>
#include <string>

namespace VDNB2
{
namespace
{
/// Room for the devices of one camera kind in one enumeration.
constexpr uint32_t kMaxDescriptorsPerKind = 20;
constexpr const char* kFileCameraKindName = "Pseudo Camera";

/// The library's folder, with its trailing separator.
std::string LibraryFolder()
{
    const std::string path = platform::ModuleFileName(platform::OwnModuleHandle());
    return path.substr(0, platform::FindFileName(path));
}

/// Registers what the camera kind finds and adds the ids to `found`.
void RegisterDevicesOfKind(ApiContext& api, VDCamera& kind, std::set<NBDeviceId>& found)
{
    std::array<DeviceDescriptor, kMaxDescriptorsPerKind> descriptors{};
    uint32_t count = kMaxDescriptorsPerKind;
    if (!kind.Enumerate(descriptors.data(), &count))
        return;
    for (uint32_t i = 0; i < count && i < kMaxDescriptorsPerKind; ++i)
    {
        NBDeviceId id = 0;
        if (api.Registry().AddDevice(descriptors[i], &kind, &id))
            found.insert(id);
        for (const std::string& name : kind.WatchedProcessNames())
            api.Watch().AddWatchedName(name);
    }
}

/// Closes the handles of processing threads that have ended. True when no processing thread runs. A device
/// whose start or stop is under way elsewhere counts as running; that start or stop looks again itself.
bool CloseEndedThreads(ApiContext& api)
{
    for (const NBDeviceId id : api.Registry().GetDeviceIds())
    {
        ThreadModel* device = api.Registry().FindThreadModel(id);
        if (!device)
            return false;
        MutexGuard lifecycle(device->LifecycleMutex(), 0);
        if (!lifecycle || !device->CloseThreadIfEnded())
            return false;
    }
    return true;
}

/// With no processing thread left, ends the process watch and the log. Serialised with starts, so that a start
/// that is bringing up a device cannot have its log stopped under it; when a start holds the mutex too long,
/// that start makes the same decision itself.
void StopServicesWhenIdle(ApiContext& api)
{
    MutexGuard start(api.StartMutex(), kRegistryLockTimeout);
    if (!start || !CloseEndedThreads(api))
        return;
    api.StopWatchThread(kThreadStartStopTimeout);
    LogStop();
}

SystemSettingsRecord CopySystemSettings(const ApiRegistry& registry)
{
    SystemSettingsRecord settings;
    if (!registry.GetSystemSettings(settings))
        settings = SystemSettingsRecord{};
    return settings;
}
} // namespace

bool DeviceEnumerate(ApiContext& api)
{
    const std::string folder = LibraryFolder();
    const SystemSettingsRecord system = CopySystemSettings(api.Registry());
    // The USB tracker kind comes with the tracker support; only the file camera kind is asked here.
    auto fileKind = std::make_unique<VDCamera_Pseudo>(kFileCameraKindName, nullptr, folder.c_str(),
                                                      system.m_SystemPseudoDeviceCount);
    std::set<NBDeviceId> found;
    RegisterDevicesOfKind(api, *fileKind, found);
    api.Registry().ReplacePresentDevices(found);
    return true;
}

bool DeviceStart(ApiContext& api, NBDeviceId id)
{
    MutexGuard start(api.StartMutex(), kRegistryLockTimeout);
    if (!start)
        return false;
    ThreadModel* device = api.Registry().FindThreadModel(id);
    if (!device)
        return false;
    {
        MutexGuard lifecycle(device->LifecycleMutex(), kDeviceLifecycleLockTimeout);
        if (!lifecycle)
            return false;
        if (device->IsThreadRunning())
            return true;
        if (!device->CloseThreadIfEnded() || !api.PushStartingDevice(id))
            return false;

        const SystemSettingsRecord system = CopySystemSettings(api.Registry());
        LogStart(system.m_SystemLogFilePath.c_str(), system.m_SystemLogMaxFileSize, system.m_SystemLogMaxFileCount,
                 system.m_SystemLogEchoEnabled);

        if (device->StartThread([&api] { DeviceProcessingThread(api); }))
        {
            if (device->WaitUntilStarted(kThreadStartStopTimeout))
            {
                api.EnsureWatchThreadRunning();
                return true;
            }
        }
        else
        {
            // No thread will take the id: take it back, so that the next thread does not start this device.
            api.PopStartingDevice();
        }
    }
    DeviceStop(api, id);
    return false;
}

bool DeviceStop(ApiContext& api, NBDeviceId id)
{
    if (ThreadModel* device = api.Registry().FindThreadModel(id))
    {
        MutexGuard lifecycle(device->LifecycleMutex(), kDeviceLifecycleLockTimeout);
        if (!lifecycle || !device->StopThread(kThreadStartStopTimeout))
            return false;
    }
    StopServicesWhenIdle(api);
    return true;
}

namespace
{
using DeviceAction = bool (*)(ApiContext&, NBDeviceId);

NBErrorCode ActOnDeviceOrGroup(ApiContext& api, int32_t id, DeviceAction action)
{
    std::vector<NBDeviceId> members;
    if (api.Registry().GetGroupDeviceIds(id, members))
    {
        NBErrorCode result = NB_OK;
        for (const NBDeviceId member : members)
        {
            if (!api.Registry().HasDevice(member))
                result = NB_ERROR_UNKNOWN_DEVICE;
            else if (!action(api, member))
                result = NB_ERROR_FAILED;
        }
        return result;
    }
    if (!api.Registry().HasDevice(id))
        return NB_ERROR_UNKNOWN_DEVICE;
    return action(api, id) ? NB_OK : NB_ERROR_FAILED;
}
} // namespace

NBErrorCode StartDeviceOrGroup(ApiContext& api, int32_t deviceOrGroupId)
{
    return ActOnDeviceOrGroup(api, deviceOrGroupId, &DeviceStart);
}

NBErrorCode StopDeviceOrGroup(ApiContext& api, int32_t deviceOrGroupId)
{
    return ActOnDeviceOrGroup(api, deviceOrGroupId, &DeviceStop);
}

NBErrorCode StopAllDevices(ApiContext& api)
{
    NBErrorCode result = NB_OK;
    for (const NBDeviceId id : api.Registry().GetDeviceIds())
    {
        const NBErrorCode code = StopDeviceOrGroup(api, id);
        if (code != NB_OK)
            result = code;
    }
    return result;
}
} // namespace VDNB2
