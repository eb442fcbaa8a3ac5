#pragma once
// What the display window's title says: the frame rate, averaged over the latest frames, and the image pixel
// under the mouse with its grey value.
#include "platform/Mutex.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace VDNB2
{
/// The latest frame-rate samples, newest first. Shared by the thread that hands frames over and the window's.
class FrameRateHistory
{
public:
    static constexpr std::size_t kMaxSamples = 20;

    /// Adds a sample in frames per second and drops the oldest beyond `kMaxSamples`; skipped when the history
    /// stays locked for `kLockTimeoutMs`.
    void Push(double sample);
    /// The mean of the samples held; 0.0 when there is none or the history stays locked.
    double Mean() const;

    static constexpr uint32_t kLockTimeoutMs = 1000;

private:
    platform::Mutex m_mutex;
    std::deque<double> m_samples; ///< guarded by m_mutex
};

/// Turns the time stamps and numbers of successive frames into frame-rate samples.
class FrameRateSampler
{
public:
    /// The frames per second since the previous frame; nothing when less than a millisecond has passed. The
    /// first frame counts as following frame number - 1 at time 0.
    std::optional<double> Next(double timeStampMs, uint32_t frameNumber);

private:
    double m_lastTimeMs = 0.0;
    uint32_t m_lastFrameNumber = 0;
};

/// "29.9 fps".
std::string FrameRateText(double framesPerSecond);
/// "[120, 45] (87)": the image pixel under the mouse and its grey value.
std::string CursorText(int32_t x, int32_t y, int32_t grey);
/// ": 29.9 fps: [120, 45] (87)".
std::string DisplayTitleText(const std::string& frameRateText, const std::string& cursorText);
} // namespace VDNB2
