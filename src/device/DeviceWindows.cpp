/*
 * Shows the frames of one device in a display window and, for a tracker, moves up to three crosses
 * to the gaze points of the same frame. The constructor makes the window objects, the two Show
 * methods take one frame per call with the settings that apply to it, and CloseAll frees
 * everything. Settings are read again on each call, so windows open and close while the device
 * runs. The Show methods use m_display without a test, so they must not be called after CloseAll.
 */
#include "device/DeviceWindows.h"

#include "calibration/TrackingState.h"
#include "camera/Camera.h"
#include "camera/ProcThreadOutput.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/CacheFolders.h"
#include "device/DeviceSettingsApply.h"
#include "device/FrameRecords.h"
#include "power/Dormex.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SettingsContainer.h"
#include "windows/DisplayWindow.h"
#include "windows/GazeCrossWindow.h"

namespace VDNB2
{
namespace
{
constexpr const char* kDownsampleScaleKey = "DeviceDownsampleScaleFactor";

// The values index both kCrossLooks and m_crosses, and ShowGazePoints casts its loop counter to
// this type, so the three orders must stay the same.
enum CrossIndex : std::size_t
{
    kWeighted,
    kLeft,
    kRight,
};

struct CrossLook
{
    // Appended directly to the serial number, hence the leading space.
    const char* titleSuffix;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
constexpr std::array<CrossLook, 3> kCrossLooks{{
    {" Weighted Gaze Point", 0, 0, 255},
    {" Left Gaze Point", 0, 255, 0},
    {" Right Gaze Point", 255, 0, 0},
}};

/// Where a cross goes, in percent of the screen, and whether it has a point to show.
struct GazePoint
{
    bool valid;
    double x;
    double y;
};

GazePoint PointOf(CrossIndex index, const ProcThreadOutput& frame)
{
    switch (index)
    {
    case kWeighted:
        // The weighted point has no eye of its own: its validity is the tracker flag and its
        // position the first two tracker figures.
        return {frame.m_trackerFlag != 0, frame.m_trackerFigures[0], frame.m_trackerFigures[1]};
    case kLeft:
        return {frame.m_leftEye.found, frame.m_leftEye.gazeX, frame.m_leftEye.gazeY};
    case kRight:
        break;
    }
    return {frame.m_rightEye.found, frame.m_rightEye.gazeX, frame.m_rightEye.gazeY};
}

bool CrossEnabled(CrossIndex index, const CameraSettings& settings)
{
    switch (index)
    {
    case kWeighted:
        return settings.m_DeviceDisplayGazePointWeighted;
    case kLeft:
        return settings.m_DeviceDisplayGazePointLeft;
    case kRight:
        break;
    }
    return settings.m_DeviceDisplayGazePointRight;
}
} // namespace

// The tracker is kept as a plain pointer that is not owned and is used until CloseAll, so the
// camera must live at least that long.
DeviceWindows::DeviceWindows(VDCamera& camera, VDCamera_Smart* tracker)
    : m_tracker(tracker), m_display(std::make_unique<DisplayWindow>(GetWritableCachePath(""), camera.GetSerialNumber()))
{
    // Without a tracker the crosses and m_wake stay null, which ShowGazePoints and CloseAll test
    // for.
    if (tracker == nullptr)
        return;
    for (std::size_t i = 0; i < m_crosses.size(); ++i)
    {
        const CrossLook& look = kCrossLooks[i];
        m_crosses[i] = std::make_unique<GazeCrossWindow>(camera.GetSerialNumber() + look.titleSuffix, look.red,
                                                         look.green, look.blue);
    }
    m_wake = std::make_unique<Dormex>(camera.GetSerialNumber(), tracker);
    m_wake->Start();
}

DeviceWindows::~DeviceWindows()
{
    // After an earlier CloseAll this has no effect, because the pointers are null by then.
    CloseAll();
}

void DeviceWindows::ShowFileFrame(const DeviceSettingsRecord& settings, const ProcThreadOutput& frame,
                                  const TrackingState& tracking)
{
    if (!settings.m_camera.m_DeviceDisplayWindowEnabled)
    {
        m_display->Close();
        return;
    }
    // Frame number 0 counts as no frame: the display window is left as it is.
    if (frame.m_frameNumber == 0)
        return;
    FrameResultRecord copy;
    // File frames are shown without region and scale, so those fields stay 0 in the record.
    FillDisplayRecord(frame, tracking, false, copy);
    m_display->Update(copy);
}

void DeviceWindows::ShowTrackerFrame(ApiRegistry& registry, NBDeviceId device, const DeviceSettingsRecord& settings,
                                     const ProcThreadOutput& frame, const TrackingState& tracking)
{
    if (!settings.m_camera.m_DeviceDisplayWindowEnabled)
    {
        m_display->Close();
    }
    else if (frame.m_frameNumber != 0)
    {
        FrameResultRecord copy;
        FillDisplayRecord(frame, tracking, true, copy);
        m_display->Update(copy);
        FollowDisplayScale(registry, device, settings);
    }
    // Stands outside the branches above because the crosses have settings of their own: they
    // follow the frame even when the display window is switched off.
    ShowGazePoints(settings, frame);
}

void DeviceWindows::FollowDisplayScale(ApiRegistry& registry, NBDeviceId device, const DeviceSettingsRecord& settings)
{
    const float scale = DisplayWindow::DisplayScale();
    // Without this test each displayed frame would apply settings and send a parameter to the
    // tracker.
    if (scale == settings.m_camera.m_DeviceDownsampleScaleFactor)
        return;
    // Holds just the one key, so the apply starts from the live settings and changes only the
    // scale.
    SettingsContainer container;
    container.SetDouble(kDownsampleScaleKey, scale);
    DeviceSettingsApply(registry, device, &container);
    if (m_tracker != nullptr)
    {
        std::string text;
        // The tracker takes its values as text, so the number is read back from the container in
        // that form.
        container.GetStdString(kDownsampleScaleKey, text);
        m_tracker->ApplyParameterMap({{kDownsampleScaleKey, text}});
    }
}

void DeviceWindows::ShowGazePoints(const DeviceSettingsRecord& settings, const ProcThreadOutput& frame)
{
    for (std::size_t i = 0; i < m_crosses.size(); ++i)
    {
        GazeCrossWindow* cross = m_crosses[i].get();
        if (cross == nullptr)
            continue;
        const auto index = static_cast<CrossIndex>(i);
        if (!CrossEnabled(index, settings.m_camera))
        {
            cross->Close();
            continue;
        }
        // A cross starts at the first frame that finds it enabled. When the start fails, the cross
        // is skipped for this frame and tried again on the next, as long as it is still not
        // running.
        if (!cross->IsRunning())
        {
            if (!cross->Start())
                continue;
        }
        cross->KeepOnTop();
        const GazePoint point = PointOf(index, frame);
        // Tested apart from IsRunning: a running cross without a window is neither shown, moved
        // nor hidden in this frame.
        if (!cross->Exists())
            continue;
        if (point.valid)
        {
            cross->Show();
            cross->MoveToPercent(point.x, point.y);
        }
        else
        {
            // Hidden, not closed, so that the next valid point can show the same window again
            // without a new start.
            cross->Hide();
        }
    }
}

void DeviceWindows::CloseAll()
{
    // Each window object closes its window as it goes, waiting for its thread once; a later call finds none.
    m_display.reset();
    m_crosses[kWeighted].reset();
    if (m_wake)
    {
        m_wake->Stop();
        m_wake.reset();
        // m_tracker needs no null test here, since m_wake is made only when the constructor was
        // given a tracker.
        m_tracker->RegisterDormexWindow(nullptr);
    }
    m_crosses[kLeft].reset();
    m_crosses[kRight].reset();
}
} // namespace VDNB2
