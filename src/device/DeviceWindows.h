#pragma once
// The diagnostic windows and the wake window of one run of a device's processing thread.
#include "nimbra2.h"

#include <array>
#include <memory>

namespace VDNB2
{
class ApiRegistry;
class DisplayWindow;
class Dormex;
class GazeCrossWindow;
class ProcThreadOutput;
class VDCamera;
class VDCamera_Smart;
struct DeviceSettingsRecord;
struct TrackingState;

class DeviceWindows
{
public:
    /// Makes the window objects; a tracker also gets its three cross windows and its wake window, whose thread
    /// starts here. No other window opens before its first frame.
    DeviceWindows(VDCamera& camera, VDCamera_Smart* tracker);
    /// Closes every window that is still open.
    ~DeviceWindows();
    DeviceWindows(const DeviceWindows&) = delete;
    DeviceWindows& operator=(const DeviceWindows&) = delete;

    /// Shows a file camera's frame in the display window, or closes the window when the settings say so.
    void ShowFileFrame(const DeviceSettingsRecord& settings, const ProcThreadOutput& frame,
                       const TrackingState& tracking);
    /// Shows a tracker's frame in the display window and its gaze points in the cross windows. A display scale
    /// changed in the window becomes the device's down-sample scale, on the device and on the tracker.
    void ShowTrackerFrame(ApiRegistry& registry, NBDeviceId device, const DeviceSettingsRecord& settings,
                          const ProcThreadOutput& frame, const TrackingState& tracking);
    /// Closes and frees the display window, the cross windows and the wake window, before the camera stops,
    /// waiting for each window's thread once. Nothing is shown afterwards.
    void CloseAll();

private:
    void ShowGazePoints(const DeviceSettingsRecord& settings, const ProcThreadOutput& frame);
    void FollowDisplayScale(ApiRegistry& registry, NBDeviceId device, const DeviceSettingsRecord& settings);

    VDCamera_Smart* m_tracker;
    std::unique_ptr<DisplayWindow> m_display;
    /// Weighted, left and right gaze point; trackers only.
    std::array<std::unique_ptr<GazeCrossWindow>, 3> m_crosses;
    std::unique_ptr<Dormex> m_wake;
};
} // namespace VDNB2
