#include "device/DeviceGroups.h"
#include "camera/ProcessWatch.h"
#include "core/Clock.h"
#include "core/MutexGuard.h"
#include "core/Trace.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/DeviceCalls.h"
#include "device/DeviceSettingsApply.h"
#include "device/GroupArbitration.h"
#include "settings/SettingsContainer.h"
#include <vector>

namespace VDNB2
{
namespace
{
constexpr const char* kImageProcessingKey = "DeviceImageProcessingEnabled";

/// The one container through which every group switches its members' image processing, registered on first use.
/// Called under the group mutex, which guards the context's record of it.
NBSettingsId GroupSwitchSettings(ApiContext& api)
{
    NBSettingsId& id = api.GroupArbitrationSettings();
    if (id == 0 || !api.Registry().HasSettings(id))
    {
        NBSettingsId created = 0;
        if (api.Registry().AddOrReplaceSettings(SettingsContainer{}, created))
        {
            id = created;
        }
    }
    return id;
}

/// The arbitration's view of the library: member frames through the device frame request, the image-processing
/// switch through a settings import, each traced as the export of the same name would be.
class LibraryMemberAccess final : public GroupMemberAccess
{
public:
    explicit LibraryMemberAccess(ApiContext& api) : m_api(api) {}

    NBErrorCode RequestFrame(NBDeviceId member, NBFrameRecord& frame) override
    {
        TraceCall trace;
        trace.Begin("NBDevice_GetFrame(%d, %d, %p)", member, kGroupMemberFrameTimeoutMs, static_cast<void*>(&frame));
        const NBErrorCode result = GetDeviceFrame(m_api, member, kGroupMemberFrameTimeoutMs, &frame);
        if (result == NB_OK)
        {
            trace.End("error = %d, width = %d, height = %d, scale = %0.03f, frameNum = %ld, pixelFrameNum = %ld",
                      result, static_cast<int>(frame.width), static_cast<int>(frame.height),
                      static_cast<double>(frame.imageScale), static_cast<long>(frame.frameNumber),
                      static_cast<long>(frame.imageNumber));
        }
        else
        {
            trace.End("error = %d", result);
        }
        return result;
    }

    void SetImageProcessing(NBDeviceId member, bool enabled) override
    {
        SwitchMemberImageProcessing(m_api, member, enabled);
    }

    double Now() override { return PCTime(); }

private:
    ApiContext& m_api;
};
} // namespace

void SwitchMemberImageProcessing(ApiContext& api, NBDeviceId member, bool enabled)
{
    ApiRegistry& registry = api.Registry();
    const MutexGuard groups(registry.GroupMutex(), kRegistryLockTimeout);
    if (!groups)
    {
        return;
    }
    const NBSettingsId settings = GroupSwitchSettings(api);
    {
        const LockedSettings container = registry.LockSettings(settings);
        if (!container)
        {
            return;
        }
        container->SetBool(kImageProcessingKey, enabled);
    }
    TraceCall trace;
    trace.Begin("NBDevice_ImportSettings(%d, %d)", member, settings);
    const NBErrorCode result = ImportDeviceSettings(api, member, settings);
    trace.End("error = %d", result);
}

NBErrorCode DeviceGroupCreate(ApiContext& api, NBDeviceGroupId* groupId)
{
    if (groupId == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    NBDeviceGroupId id = 0;
    if (!api.Registry().CreateDeviceGroup(id))
    {
        return NB_ERROR_FAILED;
    }
    *groupId = id;
    return NB_OK;
}

NBErrorCode DeviceGroupAddDevice(ApiContext& api, NBDeviceGroupId group, NBDeviceId device)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (!registry.HasDeviceGroup(group))
    {
        return NB_ERROR_UNKNOWN_DEVICE_GROUP;
    }
    return registry.AddDeviceToGroup(group, device) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode DeviceGroupRemoveDevice(ApiContext& api, NBDeviceGroupId group, NBDeviceId device)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (!registry.HasDeviceGroup(group))
    {
        return NB_ERROR_UNKNOWN_DEVICE_GROUP;
    }
    return registry.RemoveDeviceFromGroup(group, device) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode EnumerateGroupDevices(ApiContext& api, NBDeviceGroupId group, int32_t* count, NBDeviceId* ids)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDeviceGroup(group))
    {
        return NB_ERROR_UNKNOWN_DEVICE_GROUP;
    }
    if (count == nullptr || (ids == nullptr && *count > 0))
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    std::vector<NBDeviceId> members;
    if (!registry.GetGroupDeviceIds(group, members))
    {
        return NB_ERROR_FAILED;
    }
    const auto capacity = static_cast<size_t>(*count > 0 ? *count : 0);
    for (size_t i = 0; i < members.size() && i < capacity; ++i)
    {
        ids[i] = members[i];
    }
    *count = static_cast<int32_t>(members.size());
    return capacity < members.size() ? NB_ERROR_BUFFER_TOO_SMALL : NB_OK;
}

NBErrorCode DeviceGroupGetFrames(ApiContext& api, NBDeviceGroupId group, int32_t timeoutMs, int32_t* count,
                                 NBFrameRecord* frames)
{
    if (!api.Watch().IsClear())
    {
        return NB_ERROR_WATCHED_PROCESS;
    }
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDeviceGroup(group))
    {
        return NB_ERROR_UNKNOWN_DEVICE_GROUP;
    }
    if (count == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    std::vector<NBDeviceId> members;
    if (!registry.GetGroupDeviceIds(group, members))
    {
        return NB_ERROR_FAILED;
    }
    if (*count < 0 || static_cast<size_t>(*count) < members.size())
    {
        return NB_ERROR_BUFFER_TOO_SMALL;
    }
    if (frames == nullptr && !members.empty())
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    NBErrorCode result = NB_OK;
    for (size_t i = 0; i < members.size(); ++i)
    {
        const NBErrorCode memberResult = GetDeviceFrame(api, members[i], timeoutMs, &frames[i]);
        if (memberResult != NB_OK)
        {
            result = memberResult;
        }
    }
    *count = static_cast<int32_t>(members.size());
    return result;
}

NBErrorCode DeviceGroupGetFrame(ApiContext& api, NBDeviceGroupId group, NBFrameRecord* record)
{
    if (record == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    ApiRegistry& registry = api.Registry();
    const MutexGuard lock(registry.GroupMutex(), kRegistryLockTimeout);
    if (!lock)
    {
        return NB_ERROR_FAILED;
    }
    DeviceGroup* state = registry.FindDeviceGroupLocked(group);
    if (state == nullptr)
    {
        return NB_ERROR_UNKNOWN_DEVICE_GROUP;
    }
    if (state->members.empty())
    {
        return NB_ERROR_FAILED;
    }
    LibraryMemberAccess access(api);
    return ArbitrateGroupFrame(*state, access, *record);
}
} // namespace VDNB2
