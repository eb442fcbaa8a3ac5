#pragma once
// What a device's image processing carries from one frame to the next. Written only by the device's
// processing thread.
#include <array>
#include <atomic>
#include <cstdint>

namespace VDNB2
{
/// The tracker's own per-eye flags of the latest frame. The processing thread writes them while frame requests
/// of the application's threads read them, hence atomic.
struct CVdCalibrationData
{
    std::atomic<uint8_t> m_leftTrackerFlag = 0;
    std::atomic<uint8_t> m_rightTrackerFlag = 0;
};

struct TrackingState
{
    /// The image processing starts afresh at the next frame.
    bool m_reset = true;
    CVdCalibrationData m_calibrationData;
    /// The point that the image processing tracks, in pixels; a coordinate below 1 means none.
    int32_t m_trackingPointX = -1;
    int32_t m_trackingPointY = -1;
    /// The last known pupil positions handed to each frame.
    std::array<double, 4> m_lastPupilPositions = {-1.0, -1.0, -1.0, -1.0};
};
} // namespace VDNB2
