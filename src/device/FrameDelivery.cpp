#include "calibration/TrackingState.h"
#include "camera/Camera.h"
#include "camera/ProcThreadOutput.h"
#include "camera/ProcessWatch.h"
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/DeviceGroups.h"
#include "device/ThreadModel.h"

#include <cstring>

namespace VDNB2
{
namespace
{
void FillEye(const EyeResultData& eye, uint8_t trackerEyeFlag, NBEyeRecord& out)
{
    out.found = eye.found ? 1 : 0;
    out.trackerEyeFlag = trackerEyeFlag;
    out.pupilDiameter = static_cast<float>(eye.pupilDiameter);
    out.pupilX = static_cast<float>(eye.pupilX);
    out.pupilY = static_cast<float>(eye.pupilY);
    out.glint1X = static_cast<float>(eye.glint1X);
    out.glint1Y = static_cast<float>(eye.glint1Y);
    out.glint2X = static_cast<float>(eye.glint2X);
    out.glint2Y = static_cast<float>(eye.glint2Y);
    out.gazeX = static_cast<float>(eye.gazeX);
    out.gazeY = static_cast<float>(eye.gazeY);
}

/// The public record of a frame. Pixels and tag lists are pointed to, not copied: they stay valid while the
/// device holds this frame, which is until the next request for the device.
void FillFrameRecord(const ProcThreadOutput& frame, const TrackingState& tracking, NBDeviceId id, NBFrameRecord& out)
{
    std::memset(&out, 0, sizeof out);
    out.pixels = frame.CurrentPixels();
    out.width = static_cast<uint32_t>(frame.m_width);
    out.height = static_cast<uint32_t>(frame.m_height);
    out.timeStamp = frame.m_timeStamp;
    out.gain = frame.m_gain;
    out.frameNumber = frame.m_frameNumber;
    if (frame.m_regionRect)
    {
        out.region[0] = frame.m_regionRect->left;
        out.region[1] = frame.m_regionRect->top;
        out.region[2] = frame.m_regionRect->width;
        out.region[3] = frame.m_regionRect->height;
    }
    else
    {
        out.region[2] = frame.m_width;
        out.region[3] = frame.m_height;
    }
    out.imageScale = static_cast<float>(frame.m_imageScale);
    out.imageNumber = frame.m_imageNumber;
    FillEye(frame.m_leftEye, tracking.m_calibrationData.m_leftTrackerFlag, out.leftEye);
    FillEye(frame.m_rightEye, tracking.m_calibrationData.m_rightTrackerFlag, out.rightEye);
    out.gaze.valid = frame.m_trackerFlag;
    out.gaze.x = frame.m_trackerFigures[0];
    out.gaze.y = frame.m_trackerFigures[1];
    out.gaze.value3 = frame.m_trackerFigures[2];
    out.gaze.value4 = frame.m_trackerFigures[3];
    out.focusValue = static_cast<float>(frame.m_focusValue);
    out.frameDistance = static_cast<float>(frame.m_frameDistance);
    out.trackerWord = frame.m_trackerWord;
    out.deviceId = id;
    if (frame.m_tags32.count != 0)
    {
        out.intTagCount = &frame.m_tags32.count;
        out.intTags = frame.m_tags32.values.data();
    }
    if (frame.m_tagsDouble.count != 0)
    {
        out.doubleTagCount = &frame.m_tagsDouble.count;
        out.doubleTags = frame.m_tagsDouble.values.data();
    }
    out.leftEyeDistance = static_cast<float>(frame.m_leftEye.distance);
    out.rightEyeDistance = static_cast<float>(frame.m_rightEye.distance);
    out.trackerValue1 = frame.m_trackerValues[0];
    out.trackerValue2 = frame.m_trackerValues[1];
    out.trackerValue3 = frame.m_trackerValues[2];
    out.pixelsPerMmX = frame.m_pixelsPerMmX;
}
} // namespace

NBErrorCode GetDeviceFrame(ApiContext& api, int32_t deviceOrGroupId, int32_t timeoutMs, NBFrameRecord* frame)
{
    if (!api.Watch().IsClear())
        return NB_ERROR_WATCHED_PROCESS;
    if (timeoutMs < 0)
        return NB_ERROR_FAILED;
    if (!frame)
        return NB_ERROR_INVALID_ARGUMENT;
    if (api.Registry().HasDeviceGroup(deviceOrGroupId))
        return DeviceGroupGetFrame(api, deviceOrGroupId, frame);
    ThreadModel* device = api.Registry().FindThreadModel(deviceOrGroupId);
    if (!device)
        return NB_ERROR_UNKNOWN_DEVICE;
    if (device->Camera() && device->Camera()->IsFileCamera())
        device->NextFrameEvent().Set();
    const TrackingState* tracking = device->GetTrackingState();
    if (!tracking)
        return NB_ERROR_TIMEOUT;
    const bool read = device->ReadNewestFrame(static_cast<uint32_t>(timeoutMs), [&](const ProcThreadOutput& taken)
                                              { FillFrameRecord(taken, *tracking, deviceOrGroupId, *frame); });
    return read ? NB_OK : NB_ERROR_TIMEOUT;
}
} // namespace VDNB2
