#include "device/ProcessingThread.h"

#include "calibration/TrackingState.h"
#include "camera/Camera.h"
#include "camera/ProcThreadOutput.h"
#include "core/Log.h"
#include "device/ApiContext.h"
#include "device/DeviceWindows.h"
#include "device/ThreadModel.h"
#include "device/TrackerDevice.h"
#include "imageproc/ImageProc.h"
#include "settings/DeviceSettingsRecord.h"

#include <memory>

namespace VDNB2
{
namespace
{
/// How long one pass of the file-camera loop waits for a frame request or the stop event. The stop event
/// ends the wait at once; the limit only bounds a pass.
constexpr uint32_t kFrameRequestWaitMs = 1000;
/// The tracking point and pupil positions that say "nothing tracked".
constexpr int32_t kNoTrackingPoint = -999999;
constexpr double kNoPupilPosition = -1.0;

/// Everything one run of the thread works with.
struct DeviceRun
{
    ThreadModel& device;
    VDCamera& camera;
    TrackingState& tracking;
    DeviceSettingsRecord& settings;
    CVdImageProc& imageProc;
    ApiRegistry& registry;
    NBDeviceId id;
};

/// Hands settings that the application changed since the last pass to the camera and the image processing.
void ApplyChangedSettings(DeviceRun& run, ProcThreadOutput& frame)
{
    if (!run.device.GetDeviceSettings(true, run.settings))
        return;
    run.camera.ApplySettings(run.settings.m_camera, frame);
    run.imageProc.SetSettings(run.settings.m_imageProc);
}

/// A frame is reused from its earlier pass: its eye results go, its eye distances stay, since the image
/// processing weighs the distances of the previous use.
void ClearEyeResults(ProcThreadOutput& frame)
{
    for (EyeResultData* eye : {&frame.m_leftEye, &frame.m_rightEye})
    {
        const double distance = eye->distance;
        *eye = EyeResultData{};
        eye->distance = distance;
    }
    frame.m_trackerFlag = 0;
    frame.m_trackerFigures = {};
}

/// Gives the frame what the tracking state remembers from earlier frames.
void CarryTrackingInto(const TrackingState& tracking, ProcThreadOutput& frame)
{
    if (tracking.m_trackingPointX >= 1 && tracking.m_trackingPointY >= 1)
        frame.m_trackingPoint =
            std::make_unique<PixelPoint>(PixelPoint{tracking.m_trackingPointX, tracking.m_trackingPointY});
    else
        frame.m_trackingPoint.reset();
    frame.m_lastPupilPositions = tracking.m_lastPupilPositions;
}

/// The results of a frame that no eye processing ran on: no eye, no weighted gaze, nothing tracked.
void MarkEyesNotFound(TrackingState& tracking, ProcThreadOutput& frame)
{
    tracking.m_trackingPointX = kNoTrackingPoint;
    tracking.m_trackingPointY = kNoTrackingPoint;
    tracking.m_lastPupilPositions.fill(kNoPupilPosition);
    for (EyeResultData* eye : {&frame.m_leftEye, &frame.m_rightEye})
    {
        eye->found = false;
        eye->state = 0;
    }
    frame.m_trackerFlag = 0;
    frame.m_processed = false;
}

/// What the image processing found, kept for the next frame.
void KeepTrackingFrom(TrackingState& tracking, const ProcThreadOutput& frame)
{
    tracking.m_trackingPointX = frame.m_trackingPoint ? frame.m_trackingPoint->x : -1;
    tracking.m_trackingPointY = frame.m_trackingPoint ? frame.m_trackingPoint->y : -1;
    const EyeResultData& left = frame.m_leftEye;
    const EyeResultData& right = frame.m_rightEye;
    tracking.m_lastPupilPositions = {
        left.found ? left.pupilX : kNoPupilPosition, left.found ? left.pupilY : kNoPupilPosition,
        right.found ? right.pupilX : kNoPupilPosition, right.found ? right.pupilY : kNoPupilPosition};
}

/// Finds the eyes of the frame when image processing is enabled; a reset or a new image size starts the
/// processing afresh.
void ProcessEyes(DeviceRun& run, ProcThreadOutput& frame)
{
    run.imageProc.BindFrame(&frame);
    if (run.tracking.m_reset)
    {
        run.imageProc.Reset();
        run.tracking.m_reset = false;
    }
    else if (run.imageProc.FrameSizeChanged())
    {
        run.imageProc.Reset();
    }
    if (!run.settings.m_flags.m_DeviceImageProcessingEnabled)
    {
        MarkEyesNotFound(run.tracking, frame);
        return;
    }
    run.imageProc.Process();
    KeepTrackingFrom(run.tracking, frame);
}

/// One frame for one request: take a free output frame, have the camera read the image into it, find the
/// eyes, and publish.
void MakeRequestedFrame(DeviceRun& run, DeviceWindows& windows)
{
    ProcThreadOutput* frame = run.device.AcquireWriteFrame();
    if (!frame)
        return;
    ClearEyeResults(*frame);
    ApplyChangedSettings(run, *frame);
    CarryTrackingInto(run.tracking, *frame);
    if (!run.camera.GrabFrame(*frame))
        return;
    ProcessEyes(run, *frame);
    windows.ShowFileFrame(run.settings, *frame, run.tracking);
    run.device.PublishFrame();
}

void RunFileCameraLoop(DeviceRun& run)
{
    DeviceWindows windows(run.camera, nullptr);
    const platform::Event& stop = run.device.StopEvent();
    const platform::Event& request = run.device.NextFrameEvent();
    for (;;)
    {
        const auto signalled = platform::WaitAny({&stop, &request}, kFrameRequestWaitMs);
        if (signalled == std::size_t{0})
            break;
        if (signalled == std::size_t{1})
            MakeRequestedFrame(run, windows);
    }
    windows.CloseAll();
    run.device.StopCamera();
    run.tracking.m_reset = true;
}

/// One frame of a tracker: the tracker has found the eyes itself, and the camera copies its tracking record and
/// newest image into the frame. A failed grab publishes nothing, so the previous frame stays the newest.
void GrabTrackerFrame(DeviceRun& run, DeviceWindows& windows)
{
    ProcThreadOutput* frame = run.device.AcquireWriteFrame();
    if (!frame)
        return;
    ClearEyeResults(*frame);
    ApplyChangedSettings(run, *frame);
    if (!run.camera.GrabFrame(*frame))
        return;
    run.tracking.m_calibrationData.m_leftTrackerFlag = frame->m_leftEye.trackerEyeFlag;
    run.tracking.m_calibrationData.m_rightTrackerFlag = frame->m_rightEye.trackerEyeFlag;
    windows.ShowTrackerFrame(run.registry, run.id, run.settings, *frame, run.tracking);
    run.device.PublishFrame();
}

/// Each pass waits in the camera's grab for the tracker's next record, at most about a second, so the stop
/// event is seen within that time.
void RunTrackerLoop(DeviceRun& run)
{
    DeviceWindows windows(run.camera, AsTracker(&run.camera));
    const platform::Event& stop = run.device.StopEvent();
    while (stop.Wait(0) == platform::WaitResult::Timeout)
        GrabTrackerFrame(run, windows);
    windows.CloseAll();
    run.device.StopCamera();
    run.tracking.m_reset = true;
}
} // namespace

void DeviceProcessingThread(ApiContext& api)
{
    const NBDeviceId id = api.PopStartingDevice();
    if (!api.Registry().HasDevice(id))
        return;
    ThreadModel* device = api.Registry().FindThreadModel(id);
    if (!device)
    {
        LogWrite("Error, ThreadModel could not be retrieved from the model.");
        return;
    }
    TrackingState* tracking = device->GetTrackingState();
    VDCamera* camera = device->Camera();
    if (!tracking || !camera)
        return;
    auto settings = std::make_unique<DeviceSettingsRecord>();
    auto imageProc = std::make_unique<CVdImageProc>();
    if (!device->OpenAndStartCamera())
        return;
    device->GetDeviceSettings(false, *settings);
    // A new pipeline starts with the device's settings, not with its own defaults: the changed-settings event
    // may have been consumed by an earlier run of the device.
    imageProc->SetSettings(settings->m_imageProc);
    device->StartedEvent().Set();
    InitImageProcessingStatics();
    DeviceRun run{*device, *camera, *tracking, *settings, *imageProc, api.Registry(), id};
    if (camera->IsFileCamera())
        RunFileCameraLoop(run);
    else
        RunTrackerLoop(run);
}
} // namespace VDNB2
