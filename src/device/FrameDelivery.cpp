/*
 * Hands the newest frame of a device or a group to the application, after checking the process
 * watch and then the arguments.
 */
#include "calibration/TrackingState.h"
#include "camera/Camera.h"
#include "camera/ProcThreadOutput.h"
#include "camera/ProcessWatch.h"
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/DeviceGroups.h"
#include "device/FrameRecords.h"
#include "device/ThreadModel.h"

namespace VDNB2
{
NBErrorCode GetDeviceFrame(ApiContext& api, int32_t deviceOrGroupId, int32_t timeoutMs, NBFrameRecord* frame)
{
    if (!api.Watch().IsClear())
        return NB_ERROR_WATCHED_PROCESS;
    // Must come before the cast to unsigned below, where -1 would turn into a wait of 4294967295.
    if (timeoutMs < 0)
        return NB_ERROR_FAILED;
    if (!frame)
        return NB_ERROR_INVALID_ARGUMENT;
    if (api.Registry().HasDeviceGroup(deviceOrGroupId))
        return DeviceGroupGetFrame(api, deviceOrGroupId, frame);
    ThreadModel* device = api.Registry().FindThreadModel(deviceOrGroupId);
    if (!device)
        return NB_ERROR_UNKNOWN_DEVICE;
    // For a file camera the event is set before the wait below begins.
    if (device->Camera() && device->Camera()->IsFileCamera())
        device->NextFrameEvent().Set();
    // Without a tracking state the call gives the time-out code at once, without waiting.
    const TrackingState* tracking = device->GetTrackingState();
    if (!tracking)
        return NB_ERROR_TIMEOUT;
    const bool read = device->ReadNewestFrame(static_cast<uint32_t>(timeoutMs), [&](const ProcThreadOutput& taken)
                                              { FillFrameRecord(taken, *tracking, deviceOrGroupId, *frame); });
    return read ? NB_OK : NB_ERROR_TIMEOUT;
}
} // namespace VDNB2
