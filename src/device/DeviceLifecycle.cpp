#include "device/DeviceLifecycle.h"

#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "camera/ProcessWatch.h"
#include "camera/PseudoCamera.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/ProcessingThread.h"
#include "device/ThreadModel.h"
#include "device/TrackerDevice.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Usb.h"
#include "settings/SystemSettings.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace VDNB2
{
namespace
{
/// Room for the devices of one camera kind in one enumeration.
constexpr uint32_t kMaxDescriptorsPerKind = 20;
constexpr const char* kFileCameraKindName = "Pseudo Camera";
constexpr const char* kTrackerKindName = "Smart";

/// The host's adapter addresses that a tracker is told: Ethernet adapters only, 8 bytes each.
constexpr uint32_t kEthernetInterfaceType = 6;
constexpr std::size_t kAddressEntrySize = 8;
/// The system's answer takes at least this many bytes per adapter, which bounds the number of entries.
constexpr std::size_t kAdapterAnswerBytesPerEntry = 448;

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

/// The physical addresses of the host's Ethernet adapters, one 8-byte entry each, zero-padded.
std::vector<uint8_t> EthernetAddressEntries(const platform::NetworkAdapterList& list)
{
    const std::size_t room = list.systemBufferSize / kAdapterAnswerBytesPerEntry;
    std::vector<uint8_t> entries;
    for (const platform::NetworkAdapter& adapter : list.adapters)
    {
        if (entries.size() / kAddressEntrySize >= room)
            break;
        if (!adapter.hasNameAndDescription || adapter.physicalAddressLength == 0 || adapter.flags == 0 ||
            adapter.interfaceType != kEthernetInterfaceType)
            continue;
        const std::size_t length = std::min<std::size_t>(adapter.physicalAddressLength, kAddressEntrySize);
        const std::size_t at = entries.size();
        entries.resize(at + kAddressEntrySize, 0);
        std::copy_n(adapter.physicalAddress.begin(), length, entries.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return entries;
}

/// Tells a tracker the host's adapter addresses before it starts; what it does with them is its own affair. True
/// when it accepted them.
bool SendHostAddresses(VDCamera_Smart& tracker)
{
    const std::optional<platform::NetworkAdapterList> adapters = platform::ListNetworkAdapters();
    if (!adapters)
        return false;
    const std::vector<uint8_t> entries = EthernetAddressEntries(*adapters);
    UsbMessageParams params;
    params.addressBytes = entries;
    return ExchangeForStatus(tracker, UsbMessageId::HostAddresses, params, kTrackerShortReplyTimeout) ==
           kUsbStatusSuccess;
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
    std::set<NBDeviceId> found;
    {
        auto trackerKind = std::make_unique<VDCamera_Smart>(kTrackerKindName, nullptr);
        RegisterDevicesOfKind(api, *trackerKind, found);
    }
    auto fileKind = std::make_unique<VDCamera_Pseudo>(kFileCameraKindName, nullptr, folder.c_str(),
                                                      system.m_SystemPseudoDeviceCount);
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
    if (VDCamera_Smart* tracker = AsTracker(device->Camera()))
        SendHostAddresses(*tracker);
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
