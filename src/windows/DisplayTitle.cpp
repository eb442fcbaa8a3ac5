/*
 * Measures the frame rate and formats the title's text. A sampler turns each frame's time and
 * number into a rate, the caller pushes that into the history, and its mean becomes the text
 * shown. Only the history locks; a sampler must stay with one thread.
 */
#include "windows/DisplayTitle.h"
#include "core/MutexGuard.h"
#include "core/TextFormat.h"

#include <numeric>

namespace VDNB2
{
namespace
{
/// A shorter gap between two frames gives no sample: the rate would be noise.
constexpr double kMinSampleGapMs = 1.0;
} // namespace

void FrameRateHistory::Push(double sample)
{
    const MutexGuard guard(m_mutex, kLockTimeoutMs);
    if (!guard)
        return;
    m_samples.push_front(sample);
    if (m_samples.size() > kMaxSamples)
        m_samples.pop_back();
}

double FrameRateHistory::Mean() const
{
    const MutexGuard guard(m_mutex, kLockTimeoutMs);
    if (!guard || m_samples.empty())
        return 0.0;
    return std::accumulate(m_samples.begin(), m_samples.end(), 0.0) / static_cast<double>(m_samples.size());
}

std::optional<double> FrameRateSampler::Next(double timeStampMs, uint32_t frameNumber)
{
    // Zero stands for no frame yet.
    if (m_lastFrameNumber == 0)
        m_lastFrameNumber = frameNumber - 1;
    const double gapMs = timeStampMs - m_lastTimeMs;
    m_lastTimeMs = timeStampMs;
    std::optional<double> sample;
    // Counting by frame number includes skipped frames: from frame 120 to 123 in 100 ms gives 3 *
    // 1000 / 100 = 30. The unsigned difference also holds when the number wraps.
    if (gapMs > kMinSampleGapMs)
        sample = static_cast<double>(frameNumber - m_lastFrameNumber) * 1000.0 / gapMs;
    m_lastFrameNumber = frameNumber;
    return sample;
}

std::string FrameRateText(double framesPerSecond)
{
    return FormatText("%0.1f fps", framesPerSecond);
}

std::string CursorText(int32_t x, int32_t y, int32_t grey)
{
    return FormatText("[%d, %d] (%d)", x, y, grey);
}

std::string DisplayTitleText(const std::string& frameRateText, const std::string& cursorText)
{
    return ": " + frameRateText + ": " + cursorText;
}
} // namespace VDNB2
