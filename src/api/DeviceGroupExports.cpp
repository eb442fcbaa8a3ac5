// The device-group exports.
#include "api/ApiCall.h"
#include "device/DeviceGroups.h"

using namespace VDNB2;

NBErrorCode NBAPI NBDeviceGroup_Create(NBDeviceGroupId* groupId)
{
    return ApiCall("NBDeviceGroup_Create(%p)", static_cast<const void*>(groupId))
        .Run([&](ApiContext& api) { return DeviceGroupCreate(api, groupId); }, [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, deviceGroupId = %d", code, groupId != nullptr ? *groupId : 0); });
}

NBErrorCode NBAPI NBDeviceGroup_AddDevice(NBDeviceGroupId groupId, NBDeviceId deviceId)
{
    return ApiCall("NBDeviceGroup_AddDevice(%d, %d)", groupId, deviceId)
        .Run([&](ApiContext& api) { return DeviceGroupAddDevice(api, groupId, deviceId); });
}

NBErrorCode NBAPI NBDeviceGroup_RemoveDevice(NBDeviceGroupId groupId, NBDeviceId deviceId)
{
    return ApiCall("NBDeviceGroup_RemoveDevice(%d, %d)", groupId, deviceId)
        .Run([&](ApiContext& api) { return DeviceGroupRemoveDevice(api, groupId, deviceId); });
}

NBErrorCode NBAPI NBDeviceGroup_Enumerate(NBDeviceGroupId groupId, int32_t* count, NBDeviceId* ids)
{
    return ApiCall("NBDeviceGroup_Enumerate(%d, %d, %p)", groupId, count != nullptr ? *count : 0,
                   static_cast<const void*>(ids))
        .Run([&](ApiContext& api) { return EnumerateGroupDevices(api, groupId, count, ids); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, numDevices = %d", code, count != nullptr ? *count : 0); });
}

NBErrorCode NBAPI NBDeviceGroup_GetFrame(NBDeviceGroupId groupId, int32_t timeoutMs, int32_t* count,
                                         NBFrameRecord* frames)
{
    return ApiCall("NBDeviceGroup_GetFrame(%d, %d, %d, %p)", groupId, timeoutMs, count != nullptr ? *count : 0,
                   static_cast<const void*>(frames))
        .Run([&](ApiContext& api) { return DeviceGroupGetFrames(api, groupId, timeoutMs, count, frames); });
}
