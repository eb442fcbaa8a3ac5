/*
 * Finds one eye in a camera frame: the pupil, its two glints, which eye it is, and the speed that
 * helps predict its next position. SetFrame and then UpdatePixelScale must run before a frame is
 * processed, because the pixel sizes used in the search are derived there. ProcessFrame detects
 * pupils first and looks for a glint pair at the candidates, while ProcessFrameGlintFirst runs a
 * finder that delivers glints and pupil together. Both paths can refine the pupil by walking its
 * dark outline, then mark the eye found or lost and update the motion that PredictOffset reads at
 * the next frame. The distance and diameter limits are process-wide atomics shared by the
 * instances.
 */
#include "imageproc/EyeProc.h"

#include "camera/MetaImage.h"
#include "core/Clock.h"
#include "imageproc/GlintPairFinder.h"
#include "imageproc/ImageProc.h"
#include "imageproc/ImageRounding.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace VDNB2
{
namespace
{
/// The contour's length factor was written with this value of pi.
constexpr double kContourPi = 3.141592653589;
/// Clock time after which a lost eye counts as untracked, and frame time for replayed frames.
constexpr double kLostTimeout = 2000.0;
constexpr double kReplayLostTimeout = 60.0;
/// A prediction older than this keeps its last offset.
constexpr double kPredictionAge = 300.0;
/// Clock time after which an eye not found on its side searches with the absolute thresholds.
constexpr double kLongLost = 100.0;
/// The contour box reaches this many largest pupil radii from the start point.
constexpr double kContourBoxRadii = 2.1;
/// A contour wider than this many fitted pupil diameters is not the pupil.
constexpr double kWidestContour = 1.4;
/// Glints above this fraction of the contour's height leave the pupil's height to the detector.
constexpr double kHighestGlintForCentre = 0.4;
/// Bounds the contour's arrays whatever the scale and settings; a pupil of this many edge points fills a
/// 100 mm circle at 100 pixels per millimetre.
constexpr int32_t kMaxContourPoints = 1 << 17;
// One bin for each value of an 8-bit pixel, so a pixel can index the histogram without a range
// check.
constexpr int32_t kHistogramBins = 256;

/// The pixel buffer of the frame and its size, or none when it has no usable image.
struct EyeImage
{
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    // Rows are read as packed, with no padding between them. There is no bounds check, so the
    // caller must have tested or clamped the position. The index is widened before the
    // multiplication so that a large image does not overflow int32.
    uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<std::ptrdiff_t>(y) * width + x]; }
    bool Holds(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Gives null pixels and a size of 0 by 0 for a missing frame, an empty size, or a size that needs
// more pixels than the frame says it holds. Callers therefore need to test only the pixels
// pointer.
EyeImage ImageOf(const CVdMetaImage* frame)
{
    if (!frame)
        return {};
    EyeImage image{frame->CurrentPixels(), frame->m_width, frame->m_height};
    // Multiplied in 64 bits: 70000 by 70000 would overflow int32 and could slip past the
    // comparison with the pixel count.
    const int64_t area = static_cast<int64_t>(image.width) * image.height;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || area > frame->m_pixelCount)
        return {};
    return image;
}

/// -1 or +1: a direction setting of any other value walks as its sign says, 0 as the usual -1.
int32_t UnitDirection(int32_t direction)
{
    return direction > 0 ? 1 : -1;
}

/// Mean of `count` values from `values`.
double MeanOf(const int32_t* values, int32_t count)
{
    // The count must be positive, since it divides the sum. The sum is kept in 64 bits so that
    // many large coordinates cannot overflow it.
    const int64_t sum = std::accumulate(values, values + count, int64_t{0});
    return static_cast<double>(sum) / count;
}

/// The first grey level at which the running sum of the histogram exceeds (or, with `reach`, reaches)
/// `half`.
int32_t HistogramLevel(const std::array<int32_t, kHistogramBins>& histogram, double half, bool reach, int32_t none)
{
    int64_t sum = 0;
    for (int32_t level = 0; level < kHistogramBins; ++level)
    {
        sum += histogram[level];
        // The two tests differ for even counts. With the four values 10, 20, 30, 40 and half 2,
        // "exceeds" returns 30 and "reaches" returns 20. In an empty histogram with half 0,
        // "exceeds" is never met and gives `none`, while "reaches" is met at level 0.
        if (reach ? static_cast<double>(sum) >= half : static_cast<double>(sum) > half)
            return level;
    }
    return none;
}

// Limits a value to plus or minus `limit`, which must not be negative because std::clamp needs its
// bounds in order. NaN and infinity become 0, so a broken velocity yields no offset instead of the
// largest one.
double Clamp(double value, double limit)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, -limit, limit);
}
} // namespace

// The static is built at the first call, and that is thread-safe. Accesses are relaxed, so each
// value is whole on its own, but a reader can see a new maximum together with an old minimum.
EyeLimits& SharedEyeLimits()
{
    static EyeLimits limits;
    return limits;
}

// Besides its own defaults, the constructor writes the shared limits, so creating another instance
// puts back 40 to 85 mm for the ones that already exist. Call ApplySettings after the instances
// are built. The mean of 62.5 is the midpoint of 40 and 85.
CVdEyeProc::CVdEyeProc() : m_candidates(std::make_unique<EyeCandidate[]>(kCandidateCapacity))
{
    m_settings = ImageProcDeviceDefaults().m_processing.m_eyeProc;
    EyeLimits& limits = SharedEyeLimits();
    limits.minEyeDistance.store(40.0, std::memory_order_relaxed);
    limits.maxEyeDistance.store(85.0, std::memory_order_relaxed);
    limits.meanEyeDistance.store(62.5, std::memory_order_relaxed);
    limits.minPupilDiameter.store(1.0, std::memory_order_relaxed);
    limits.maxPupilDiameter.store(8.0, std::memory_order_relaxed);
}

CVdEyeProc::~CVdEyeProc() = default;

// Each group is taken over only when it is marked present, so a partial settings object leaves the
// other groups as they were. The two eye distance limits go into the shared state and thus change
// every instance.
void CVdEyeProc::ApplySettings(const ProcessingSettings& settings)
{
    if (settings.m_eyeProc.m_present)
    {
        const EyeProcSettings& eye = settings.m_eyeProc;
        m_settings = eye;
        SharedEyeLimits().maxEyeDistance.store(eye.m_EyeProcIPDMax, std::memory_order_relaxed);
        SharedEyeLimits().minEyeDistance.store(eye.m_EyeProcIPDMin, std::memory_order_relaxed);
    }
    if (settings.m_pupilProc.m_present)
        m_pupilProc.m_settings = settings.m_pupilProc;
    if (settings.m_crProc.m_present)
        m_crProc.SetSettings(settings.m_crProc);
}

// The distance limits are read from the shared state and not from m_settings, because another
// instance may have changed them since. All three groups are marked present, so the result can be
// handed to ApplySettings as a whole.
void CVdEyeProc::GetSettings(ProcessingSettings& settings) const
{
    settings.m_eyeProc = m_settings;
    settings.m_eyeProc.m_EyeProcIPDMax = SharedEyeLimits().maxEyeDistance.load(std::memory_order_relaxed);
    settings.m_eyeProc.m_EyeProcIPDMin = SharedEyeLimits().minEyeDistance.load(std::memory_order_relaxed);
    settings.m_eyeProc.m_present = true;
    settings.m_pupilProc = m_pupilProc.m_settings;
    settings.m_pupilProc.m_present = true;
    settings.m_crProc = m_crProc.GetSettings();
    settings.m_crProc.m_present = true;
}

void CVdEyeProc::ResetForRun()
{
    m_pupilProc.Reset();
    m_crProc.Reset();
}

// Only the pointer is kept, so the frame must stay alive while it is processed. The two detectors
// must look at the same frame as this class, which is why all three pointers are set together.
// Null is accepted, and the process methods then return at once.
void CVdEyeProc::SetFrame(const CVdMetaImage* frame)
{
    m_frame = frame;
    m_pupilProc.m_frame = frame;
    m_crProc.m_frame = frame;
}

// Turns the settings in millimetres into pixels for the current frame. At 20 pixels per
// millimetre, a tracking width of 10 mm gives a half width of 100 pixels. Without a frame, this
// class keeps the values of the previous one.
void CVdEyeProc::UpdatePixelScale()
{
    m_pupilProc.UpdatePixelScale();
    m_crProc.UpdatePixelScale();
    if (!m_frame)
        return;
    const EyeLimits& limits = SharedEyeLimits();
    m_pixelsPerMmX = m_frame->m_pixelsPerMmX;
    m_pixelsPerMmY = m_frame->m_pixelsPerMmY;
    m_meanEyeDistancePx = m_pixelsPerMmX * limits.meanEyeDistance.load(std::memory_order_relaxed);
    m_stripLength = TruncToInt(m_pixelsPerMmX * m_settings.m_EyeProcIDSumLengthMM);
    m_halfSearchWidth = TruncToInt(m_pixelsPerMmX * m_pupilProc.m_trackingWidth * 0.5);
    m_halfSearchHeight = TruncToInt(m_pixelsPerMmY * m_pupilProc.m_trackingHeight * 0.5);
    m_glintScale = MakeGlintFinderScale(
        m_pixelsPerMmX, m_pixelsPerMmY, m_pupilProc.m_trackingWidth, m_pupilProc.m_trackingHeight,
        limits.meanEyeDistance.load(std::memory_order_relaxed), limits.minPupilDiameter.load(std::memory_order_relaxed),
        limits.maxPupilDiameter.load(std::memory_order_relaxed));
}

// A live frame is timed by the clock and a replayed one by its own time stamp, because a replay
// need not run at the recorded speed. The limits differ at the boundary: exactly 2000 is not yet a
// timeout for a live frame, exactly 60 is one for a replayed frame.
bool CVdEyeProc::LostTimeoutPassed(double now) const
{
    if (m_frame->m_replay)
        return m_frame->m_timeStamp - m_lastFoundTime >= kReplayLostTimeout;
    return now - m_lastFoundTime > kLostTimeout;
}

void CVdEyeProc::PredictOffset()
{
    const double now = m_frame->m_secondTimeStamp;
    // A time of 0 means "no time known". UpdateMotion writes it for an untracked eye, so the first
    // search after a loss of tracking starts without an offset.
    if (now == 0.0 || m_pupil.time == 0.0)
    {
        m_pupil.predictedOffsetX = 0.0;
        m_pupil.predictedOffsetY = 0.0;
        return;
    }
    const double dt = now - m_pupil.time;
    // Written as a negated comparison so that a NaN age also returns here and leaves the offsets
    // alone.
    if (!(dt < kPredictionAge))
        return;
    const double jump = m_settings.m_EyeProcMaxPupilJumpMM;
    // Velocity is in pixels per time unit, and the jump limit is rounded to whole pixels. With 0.5
    // pixels per unit, an age of 20 and a limit of 8 pixels, the offset is 8 and not 10.
    m_pupil.predictedOffsetX = Clamp(dt * m_pupil.velocityX, RoundToInt(jump * m_pixelsPerMmX));
    m_pupil.predictedOffsetY = Clamp(dt * m_pupil.velocityY, RoundToInt(jump * m_pixelsPerMmY));
}

// Expresses the pupil's position relative to the middle of the glints in units of their horizontal
// spacing, so the result does not depend on the image scale. Glints at x 100 and 120 with the
// pupil at 115 give (115 - 110) / 20 = 0.25. Both axes are divided by the same horizontal spacing.
void CVdEyeProc::DeriveVectors()
{
    m_glintSpacing = m_secondGlint.x - m_firstGlint.x;
    m_glintMidX = (m_firstGlint.x + m_secondGlint.x) / 2.0;
    m_glintMidY = (m_firstGlint.y + m_secondGlint.y) / 2.0;
    // Two glints in one column give no scale for the vector.
    if (m_glintSpacing == 0.0)
    {
        m_normalisedX = 0.0;
        m_normalisedY = 0.0;
        return;
    }
    m_normalisedX = (m_pupil.x - m_glintMidX) / m_glintSpacing;
    m_normalisedY = (m_pupil.y - m_glintMidY) / m_glintSpacing;
}

// Must run after the contour step, because that step can move the pupil's y, from which
// DeriveVectors works. It also hands the radius index of the pupil just found to the pupil
// detector.
void CVdEyeProc::MarkFound(double now)
{
    DeriveVectors();
    m_state = kEyeFound;
    m_lastFoundTime = m_frame->m_replay ? m_frame->m_secondTimeStamp : now;
    m_pupilProc.m_lastRadiusIndex = m_pupil.radiusIndex;
}

// Only a found eye becomes lost. An untracked eye stays untracked, and a lost one stays lost until
// the timeout in LostTimeoutPassed or the forced setting in UpdateMotion makes it untracked.
void CVdEyeProc::MarkNotFound()
{
    if (m_state == kEyeFound)
        m_state = kEyeLost;
}

// Runs last in a frame, since it depends on the state that MarkFound or MarkNotFound has just set.
// While the eye is lost, the time advances but the velocity is not recomputed here.
void CVdEyeProc::UpdateMotion()
{
    m_pupil.time = m_frame->m_secondTimeStamp;
    if (m_settings.m_EyeProcForceLargeSA)
    {
        m_state = kEyeNotTracked;
    }
    else if (m_state == kEyeFound)
    {
        const double dt = m_pupil.time - m_previousPupil.time;
        // A missing time or two frames with the same stamp give no usable interval, so the
        // velocity becomes 0 instead of dividing by zero.
        if (m_pupil.time == 0.0 || m_previousPupil.time == 0.0 || dt == 0.0)
        {
            m_pupil.velocityX = 0.0;
            m_pupil.velocityY = 0.0;
        }
        else
        {
            // The previous pupil is the one from the last found frame, so after a gap this is the
            // mean speed over the whole gap. A move from x 100 to 130 in 15 time units gives 2
            // pixels per unit.
            m_pupil.velocityX = (m_pupil.x - m_previousPupil.x) / dt;
            m_pupil.velocityY = (m_pupil.y - m_previousPupil.y) / dt;
        }
        m_previousPupil = m_pupil;
    }
    if (m_state == kEyeNotTracked)
        m_pupil.time = 0.0;
}

void CVdEyeProc::ProcessFrame(int32_t bandTop, int32_t bandBottom, double /*measuredEyeDistance*/,
                              double& eyeDistanceOut)
{
    if (!m_frame)
        return;
    const double now = PCTime();
    if (m_firstRun)
    {
        // Places the last sighting 2001 time units in the past, just beyond the timeout of 2000,
        // so that the first live frame starts as untracked.
        m_lastFoundTime = now - kLostTimeout - 1.0;
        m_firstRun = false;
    }
    m_pupilProc.m_bandTop = bandTop;
    m_pupilProc.m_bandBottom = bandBottom;
    if (LostTimeoutPassed(now))
        m_state = kEyeNotTracked;
    PredictOffset();

    bool found = DetectPass(false, PupilThreshold(), eyeDistanceOut);
    // The new threshold is measured in this frame around the pupil just found, and stored for
    // later use. It has to follow DetectPass, which leaves the threshold and pupil that the
    // measurement reads.
    if (found)
        SetPupilThreshold(AdaptivePupilThreshold());

    const bool lostTimers = ImageProcSwitches().lostTimers.load(std::memory_order_relaxed);
    bool longLost = false;
    if (found && lostTimers)
    {
        if (m_side == kLeftEye)
            m_leftLostStamp = now;
        else if (m_side == kRightEye)
            m_rightLostStamp = now;
    }
    else if (!found)
    {
        const double stamp = m_side == kLeftEye ? m_leftLostStamp : m_rightLostStamp;
        // Decides whether a miss is worth a second attempt. With the timers off, or with the side
        // undecided, each miss is. Otherwise the eye must have been missing for more than 100: a
        // stamp of 1000 allows the retry at 1101 but not at 1100.
        longLost = !lostTimers || m_side == kSideUndecided || now - stamp > kLongLost;
    }
    if (!found && longLost)
        found = RetryWithAbsoluteThreshold(eyeDistanceOut);

    if (found)
    {
        if (ImageProcSwitches().contourRefinement.load(std::memory_order_relaxed))
            TracePupilContour(TruncToInt(m_pupil.x), TruncToInt(m_pupil.y), PupilThreshold());
        MarkFound(now);
    }
    else
    {
        MarkNotFound();
    }
    UpdateMotion();
}

// Tries one absolute threshold, picked by the cycle index. If it finds an eye, an adaptive
// threshold is measured there and a second pass run with it. The second result is kept only when
// its score is strictly higher, otherwise the first one is restored, so a success of the first
// pass is never lost.
bool CVdEyeProc::RetryWithAbsoluteThreshold(double& eyeDistanceOut)
{
    const int32_t index = std::clamp(ThresholdCycleIndex(), 0, CVdPupilProc::kAbsoluteThresholdCount - 1);
    const int32_t absolute = m_pupilProc.m_absoluteThresholds[index];
    if (!DetectPass(false, absolute, eyeDistanceOut))
        return false;
    // The second pass overwrites these members and the distance even when its result is then
    // turned down, so they are copied first.
    const PupilCandidate pupil = m_pupil;
    const GlintCandidate firstGlint = m_firstGlint;
    const GlintCandidate secondGlint = m_secondGlint;
    const double eyeDistance = eyeDistanceOut;
    SetPupilThreshold(absolute);
    const int32_t adaptive = AdaptivePupilThreshold();
    if (DetectPass(true, adaptive, eyeDistanceOut) && m_pupil.score > pupil.score)
    {
        SetPupilThreshold(adaptive);
        return true;
    }
    m_pupil = pupil;
    m_firstGlint = firstGlint;
    m_secondGlint = secondGlint;
    eyeDistanceOut = eyeDistance;
    return true;
}

void CVdEyeProc::GlintFirstSearchRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const
{
    const int32_t imageWidth = std::max(m_frame->m_width, 0);
    const int32_t imageHeight = std::max(m_frame->m_height, 0);
    RegionRect area{0, 0, imageWidth, imageHeight};
    // The cut region is what the rest of the method calls the area. Width and height are limited
    // after left and top, so that their sums cannot pass the image border.
    if (m_frame->m_regionRect)
    {
        // A region reaching out of the image is cut to it.
        const RegionRect& region = *m_frame->m_regionRect;
        area.left = std::clamp(region.left, 0, imageWidth);
        area.top = std::clamp(region.top, 0, imageHeight);
        area.width = std::clamp(region.width, 0, imageWidth - area.left);
        area.height = std::clamp(region.height, 0, imageHeight - area.top);
    }
    const CVdPupilProc& pupil = m_pupilProc;
    switch (m_searchMode)
    {
    case kSearchNearLast:
        width = TruncToInt(m_pixelsPerMmX * pupil.m_trackingWidth);
        height = TruncToInt(m_pixelsPerMmY * pupil.m_trackingHeight);
        break;
    case kSearchNearPredicted:
        width = TruncToInt(m_pixelsPerMmX * pupil.m_coastingWidth);
        height = TruncToInt(m_pixelsPerMmY * pupil.m_coastingHeight);
        break;
    case kSearchNearMeanPartner:
    {
        // The other eye can lie anywhere between the two limits, so the window is as wide as their
        // midpoint: 62.5 mm for 40 and 85.
        const EyeLimits& limits = SharedEyeLimits();
        const double meanWidth = (limits.minEyeDistance.load(std::memory_order_relaxed) +
                                  limits.maxEyeDistance.load(std::memory_order_relaxed)) /
                                 2.0;
        width = TruncToInt(meanWidth * m_pixelsPerMmX);
        height = TruncToInt(m_pixelsPerMmY * pupil.m_predictionHeight);
        break;
    }
    default:
        width = area.width;
        height = area.height;
        break;
    }
    width = std::clamp(width, 0, area.width);
    height = std::clamp(height, 0, area.height);
    left = m_searchCentreX - width / 2;
    top = m_searchCentreY - height / 2;
    // Horizontally, the part of the window outside the area is cut off. With the area starting at
    // 0, a width of 100 and a centre of 30, left is -20 and becomes 0, and the width shrinks to
    // 80.
    if (left < area.left)
    {
        width -= area.left - left;
        left = area.left;
    }
    if (static_cast<int64_t>(left) + width > static_cast<int64_t>(area.left) + area.width)
        width = area.left + area.width - left;
    // A window wholly beside the area ends up with a negative width here, which is turned into an
    // empty one.
    left = std::max(left, 0);
    width = std::max(width, 0);
    // Vertically, the window is moved and not cut, so it keeps its height: a height of 100 around
    // row 30 becomes rows 0 to 99. This always fits, because the height was limited to the area's
    // height above.
    if (top < area.top)
        top = area.top;
    if (static_cast<int64_t>(top) + height > static_cast<int64_t>(area.top) + area.height)
        top = area.top + area.height - height;
}

void CVdEyeProc::ProcessFrameGlintFirst(int32_t algorithmVersion, bool medianFilter)
{
    if (!m_frame)
        return;
    const double now = PCTime();
    if (m_firstRun)
    {
        m_lastFoundTime = now - kLostTimeout - 1.0;
        m_firstRun = false;
    }
    if (LostTimeoutPassed(now))
        m_state = kEyeNotTracked;
    PredictOffset();

    const bool found = RunGlintFirstFinder(algorithmVersion, medianFilter);

    // The trace starts from the pupil's position and uses its radius as the expected size, so it
    // has to follow the finder. It replaces that radius by the measured one, or by kFailedRadius.
    TracePupilContour(TruncToInt(m_pupil.x), TruncToInt(m_pupil.y), PupilThreshold());
    m_pupil.secondRadius = m_pupil.radius;
    if (found)
    {
        DecideEyeSide();
        if (m_side == kLeftEye)
            m_leftLostStamp = now;
        else if (m_side == kRightEye)
            m_rightLostStamp = now;
        m_sideDecided = true;
        MarkFound(now);
    }
    else
    {
        MarkNotFound();
    }
    UpdateMotion();
}

// Version 1 uses the plain scan and version 2 the Hough scan; other numbers count as not found. On
// failure the pupil, glints and threshold members keep their earlier values. The threshold is
// replaced only when the finder reports that it has one.
bool CVdEyeProc::RunGlintFirstFinder(int32_t algorithmVersion, bool medianFilter)
{
    const EyeImage frameImage = ImageOf(m_frame);
    if (!frameImage.pixels || (algorithmVersion != 1 && algorithmVersion != 2))
        return false;
    SearchRect rect;
    GlintFirstSearchRect(rect.left, rect.top, rect.width, rect.height);
    const GrayImageView image{frameImage.pixels, frameImage.width, frameImage.height};
    GlintFirstResult result;
    const bool found = algorithmVersion == 1 ? ScanGlintPairs(image, m_glintScale, rect, medianFilter, result)
                                             : ScanGlintPairsHough(image, m_glintScale, rect, medianFilter, result);
    if (!found)
        return false;
    m_firstGlint.x = result.firstGlintX;
    m_firstGlint.y = result.firstGlintY;
    m_secondGlint.x = result.secondGlintX;
    m_secondGlint.y = result.secondGlintY;
    m_pupil.x = result.pupilX;
    m_pupil.y = result.pupilY;
    m_pupil.radius = result.radius;
    m_pupil.secondRadius = result.secondRadius;
    if (result.thresholdFound)
        SetPupilThreshold(result.pupilThreshold);
    return true;
}

// Returns the grey level midway between the median of the pupil and the median of the iris beside
// it. With medians 30 and 91 the result is 30 + 61 / 2 = 60. It reads the detector's threshold,
// search area and radius table as the last detection left them. Without pupil samples the pupil
// level is 256, and without iris samples the iris level is 0.
int32_t CVdEyeProc::AdaptivePupilThreshold() const
{
    const EyeImage image = ImageOf(m_frame);
    const CVdPupilProc& pupil = m_pupilProc;
    const int32_t radiusIndex = m_pupil.radiusIndex;
    // An index outside the table gives radius 0, which shrinks the sampled cross to its centre.
    const double radiusMm =
        pupil.m_radii && radiusIndex >= 0 && radiusIndex < pupil.m_radiusCount ? pupil.m_radii[radiusIndex] : 0.0;
    const double r = radiusMm * m_pixelsPerMmY;
    const int32_t threshold = pupil.m_threshold;
    const double x = m_pupil.x;
    const double y = m_pupil.y;
    // Samples stay one pixel inside the detector's search area, and inside the image.
    const SliceList& area = pupil.m_rowList;
    const int32_t firstColumn = std::max(area.firstPosition + 1, 0);
    const int32_t lastColumn = std::min(area.lastPosition - 1, image.width - 1);
    const int32_t firstRow = std::max(area.firstLine + 1, 0);
    const int32_t lastRow = std::min(area.lastLine - 1, image.height - 1);

    std::array<int32_t, kHistogramBins> histogram{};
    int32_t counted = 0;
    auto sample = [&](int32_t column, int32_t row, double below)
    {
        if (!image.pixels || column < firstColumn || column > lastColumn || row < firstRow || row > lastRow)
            return;
        const uint8_t v = image.At(column, row);
        // Only pixels darker than the bound are counted, which keeps bright spots such as glints
        // out of the median.
        if (v < below)
        {
            ++histogram[v];
            ++counted;
        }
    };
    auto sampleRow = [&](int32_t row, int32_t from, int32_t to, double below)
    {
        from = std::max(from, firstColumn);
        to = std::min(to, lastColumn);
        for (int32_t column = from; column <= to; ++column)
            sample(column, row, below);
    };
    // The pupil is sampled along a cross, one column and one row through its centre, each one
    // pupil diameter long.
    const int32_t column = TruncToInt(x);
    const int32_t row = TruncToInt(y);
    for (int32_t r0 = std::max(RoundToInt(y - r), firstRow), r1 = std::min(RoundToInt(y + r), lastRow); r0 <= r1; ++r0)
        sample(column, r0, threshold);
    sampleRow(row, RoundToInt(x - r), RoundToInt(x + r), threshold);
    // The pupil level compares with half the count rounded down, the iris level with the exact half.
    const int32_t pupilHalf = counted / 2;
    const int32_t pupilLevel = HistogramLevel(histogram, pupilHalf, false, kHistogramBins);

    histogram.fill(0);
    counted = 0;
    const int32_t g = pupil.m_rowPass.minSliceLength;
    const double irisCeiling = m_settings.m_EyeProcThreshold0;
    const int32_t irisRow = RoundToInt(y);
    // The iris is sampled on both sides of the pupil, from its edge outwards by twice the minimum
    // slice length. For x 100, r 20 and g 5, these are columns 70 to 80 and 120 to 130.
    sampleRow(irisRow, RoundToInt(x - r - 2.0 * g), RoundToInt(x - r), irisCeiling);
    sampleRow(irisRow, RoundToInt(x + r), RoundToInt(x + r + 2.0 * g), irisCeiling);
    const int32_t irisLevel = HistogramLevel(histogram, counted / 2.0, true, 0);
    return pupilLevel + (irisLevel - pupilLevel) / 2;
}

// Guesses the side from the brightness of two vertical strips, one mean eye distance to each side
// of the pupil. A brighter strip at larger x means the right eye, in agreement with
// PairCandidates, where the pupil at smaller x is the right one. Equal means and a missing image
// give the left eye.
int32_t CVdEyeProc::SideFromStrips(double pupilX, double pupilY) const
{
    const EyeImage image = ImageOf(m_frame);
    if (!image.pixels)
        return kLeftEye;
    const int32_t length = std::max(m_stripLength, 0);
    const int32_t top = std::clamp(TruncToInt(pupilY) - length / 2, 0, image.height);
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + length, image.height));
    // Near the border a strip is moved to the first or last column, so the two distances from the
    // pupil can then differ.
    const int32_t outer = std::clamp(TruncToInt(pupilX + m_meanEyeDistancePx), 0, image.width - 1);
    const int32_t inner = std::clamp(TruncToInt(pupilX - m_meanEyeDistancePx), 0, image.width - 1);
    int64_t outerSum = 0;
    int64_t innerSum = 0;
    for (int32_t row = top; row < bottom; ++row)
    {
        outerSum += image.At(outer, row);
        innerSum += image.At(inner, row);
    }
    // Empty strips compare as equal.
    const int32_t rows = bottom - top;
    const int64_t outerMean = rows > 0 ? outerSum / rows : 0;
    const int64_t innerMean = rows > 0 ? innerSum / rows : 0;
    return outerMean > innerMean ? kRightEye : kLeftEye;
}

// Writes m_decidedSide only; m_side is not changed here.
void CVdEyeProc::DecideEyeSide()
{
    m_decidedSide = SideFromStrips(m_pupil.x, m_pupil.y);
}

// Runs one detection with the given threshold and keeps the pupils that have exactly two glints.
// Two such candidates that fit together as a pair of eyes win; otherwise the first candidate is
// taken. Without a candidate it returns false and does not assign the glints.
bool CVdEyeProc::DetectPass(bool secondPass, int32_t threshold, double& eyeDistanceOut)
{
    m_pupilProc.m_threshold = threshold;
    m_pupilProc.Detect(secondPass, m_state, m_searchMode, m_searchCentreX, m_searchCentreY, m_pupil);
    m_candidateCount = 0;
    const int32_t pupilCount = std::clamp(m_pupilProc.m_candidateCount, 0, CVdPupilProc::kMaxCandidates);
    const bool wholeArea = m_searchMode == kSearchWithoutPosition || m_searchMode == kSearchWithoutPosition + 1;
    for (int32_t i = 0; i < pupilCount && m_candidateCount < kCandidateCapacity; ++i)
    {
        const PupilCandidate& pupil = m_pupilProc.m_candidates[i];
        m_crProc.FindGlintPair(pupil);
        if (m_crProc.m_resultCount != 2)
            continue;
        EyeCandidate& candidate = m_candidates[m_candidateCount++];
        candidate.pupil = pupil;
        const GlintCandidate& g0 = m_crProc.m_candidates[0];
        const GlintCandidate& g1 = m_crProc.m_candidates[1];
        // Orders the glints by x, so the first is never to the right of the second and the spacing
        // in DeriveVectors is not negative.
        const bool swap = g1.x <= g0.x;
        candidate.firstGlint = swap ? g1 : g0;
        candidate.secondGlint = swap ? g0 : g1;
        // Only a search of the whole area can hold both eyes, so in the other modes the first
        // candidate with two glints is enough.
        if (!wholeArea)
            break;
    }
    if (m_candidateCount >= 2 && PairCandidates(eyeDistanceOut))
        return true;
    if (m_candidateCount == 0)
        return false;
    m_pupil = m_candidates[0].pupil;
    m_firstGlint = m_candidates[0].firstGlint;
    m_secondGlint = m_candidates[0].secondGlint;
    // The strips are only a guess, so they do not override a side that was settled before, for
    // example by a pair.
    if (!m_sideDecided)
        m_decidedSide = SideFromStrips(m_pupil.x, m_pupil.y);
    return true;
}

// Takes the first pair, in candidate order, whose distance and tilt are plausible, and reports its
// member i. At 0.1 mm per pixel, offsets of 600 and 80 pixels are 60 and 8 mm, hence a distance of
// 60.5 mm and a tilt of 0.13 radians.
bool CVdEyeProc::PairCandidates(double& eyeDistanceOut)
{
    const double mmPerPxX = m_frame->m_mmPerPixelX;
    const double mmPerPxY = m_frame->m_mmPerPixelY;
    const double minDistance = SharedEyeLimits().minEyeDistance.load(std::memory_order_relaxed);
    const double maxDistance = SharedEyeLimits().maxEyeDistance.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < m_candidateCount; ++i)
    {
        for (int32_t j = i + 1; j < m_candidateCount; ++j)
        {
            const double dx = m_candidates[i].pupil.x - m_candidates[j].pupil.x;
            const double dy = m_candidates[i].pupil.y - m_candidates[j].pupil.y;
            const double dxMm = std::abs(dx) * mmPerPxX;
            const double dyMm = std::abs(dy) * mmPerPxY;
            const double distance = std::hypot(dxMm, dyMm);
            const double tilt = std::atan2(dyMm, dxMm);
            // The bounds are exclusive, and the negated form also rejects a NaN distance. The tilt
            // comes from absolute offsets, so it lies between 0 and a right angle, whichever eye
            // is higher.
            if (!(minDistance < distance && distance < maxDistance && tilt < m_settings.m_EyeProcMaxTiltAngle))
                continue;
            m_pupil = m_candidates[i].pupil;
            m_firstGlint = m_candidates[i].firstGlint;
            m_secondGlint = m_candidates[i].secondGlint;
            // The reported pupil has the smaller x when dx is negative, which makes it the right
            // eye.
            m_decidedSide = dx <= 0.0 ? kRightEye : kLeftEye;
            m_sideDecided = true;
            // The limits are compared in millimetres, but the caller receives pixels on the
            // horizontal scale.
            eyeDistanceOut = distance * m_frame->m_pixelsPerMmX;
            return true;
        }
    }
    return false;
}

// Measures the pupil's radius from the width of its outline and, when the glints lie far enough
// from the scan's end, its vertical centre too. The x position is left alone. The incoming radius,
// in millimetres, is the size expected.
void CVdEyeProc::TracePupilContour(int32_t x, int32_t y, int32_t threshold)
{
    const EyeImage image = ImageOf(m_frame);
    const double pxPerMmX = m_pixelsPerMmX;
    const double radius = m_pupil.radius;
    const double largestDiameter = 8.0;
    // The arrays are sized once, for the outline of an 8 mm pupil times the length factor. With a
    // factor of 2 and 10 pixels per millimetre that is 502 points. Later calls are held to this
    // capacity.
    if (m_contourFirstUse)
    {
        const int32_t capacity =
            TruncToInt(2.0 * kContourPi * m_settings.m_EyeProcMaxN_SM * largestDiameter * 0.5 * pxPerMmX);
        m_contourCapacity = std::clamp(capacity, 0, kMaxContourPoints);
        m_contourX.assign(static_cast<std::size_t>(m_contourCapacity), 0);
        m_contourY.assign(static_cast<std::size_t>(m_contourCapacity), 0);
        m_contourAveraging = TruncToInt(pxPerMmX + 0.5);
        m_contourFirstUse = false;
    }
    const int32_t maxPoints =
        std::min(m_contourCapacity, TruncToInt(2.0 * kContourPi * m_settings.m_EyeProcMaxN_SM * pxPerMmX * radius));
    // Set before the first early return, so that each exit below which gives up leaves the radius
    // marked as failed.
    m_pupil.radius = kFailedRadius;
    const int32_t k = m_contourAveraging;
    if (!image.pixels || !image.Holds(x, y) || k < 1)
        return;

    const int32_t h = TruncToInt(pxPerMmX * kContourBoxRadii * largestDiameter * 0.5);
    const int32_t dxp = UnitDirection(m_frame->m_pbXDirection);
    const int32_t dyp = UnitDirection(m_frame->m_pbYDirection);
    if (h < 1)
        return;
    // At a very large scale the box reaches past the int32 range before it is clamped to the image.
    auto edge = [](int64_t value, int32_t last) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, last)); };
    const int64_t reachX = int64_t{h} * dxp;
    const int64_t reachY = int64_t{h} * dyp;
    const int32_t xFrom = edge(x - reachX, image.width - 1);
    const int32_t xTo = edge(x + reachX, image.width - 1);
    const int32_t yFrom = edge(y - reachY, image.height - 1);
    const int32_t yTo = edge(y + reachY, image.height - 1);
    int32_t points = 0;
    // More than 2k points are needed so that the k smallest and the k largest values do not
    // overlap. An incoming radius of 0 allows no points, so the walk fails before the radius is
    // used as a divisor below.
    if (!WalkPupilEdge(maxPoints, x, y, threshold, dxp, dyp, xFrom, xTo, yFrom, yTo, points) || points <= 2 * k)
        return;

    // Sorting x and y separately breaks up the points, which is fine because only the extremes of
    // each axis are used from here on. Averaging k values at each end, about one millimetre's
    // worth, damps single stray pixels.
    std::sort(m_contourX.begin(), m_contourX.begin() + points);
    std::sort(m_contourY.begin(), m_contourY.begin() + points);
    const double xLow = MeanOf(m_contourX.data(), k);
    const double xHigh = MeanOf(m_contourX.data() + points - k, k);
    const double yLow = MeanOf(m_contourY.data(), k);
    const double yHigh = MeanOf(m_contourY.data() + points - k, k);
    const double w = xHigh - xLow;
    double centreY = 0.0;
    double margin = 0.0;
    if (dyp == 1)
    {
        // A contour lower than it is wide is taken as a circle with its far side hidden, so that
        // side is moved out to make the height equal the width. With yLow 100, yHigh 130 and w 40,
        // top becomes 90 and the centre 110.
        const double top = std::min(yLow, yHigh - w);
        centreY = (top + yHigh) / 2.0;
        margin = centreY - yLow;
    }
    else
    {
        const double bottom = std::max(yHigh, yLow + w);
        centreY = (bottom + yLow) / 2.0;
        margin = yHigh - centreY;
    }
    // A negative margin means the assumed centre lies outside the visible contour, so less than
    // half of the circle is seen. With yLow 100, yHigh 110 and w 40, the centre would be 90 and
    // the margin -10.
    if (margin < 0.0 || w / (2.0 * radius * pxPerMmX) > kWidestContour)
        return;
    const double glintY = (m_firstGlint.y + m_secondGlint.y) / 2.0;
    const double span = yHigh - yLow;
    // A contour of one row has no height to place the glints in; the detector's height then stays.
    const double rel = span == 0.0 ? 1.0 : (dyp == 1 ? (glintY - yLow) / span : (yHigh - glintY) / span);
    m_pupil.radius = w * m_frame->m_mmPerPixelX * 0.5;
    if (rel <= kHighestGlintForCentre)
        m_pupil.y = centreY;
}

// Scans from the start point to the pupil's edge, then follows the dark pixels along that edge
// until the first step repeats. It succeeds only if the loop went round the start point. A loop
// that did not, such as one round a small dark patch, sends the scan on to the next edge, with
// three attempts in all.
bool CVdEyeProc::WalkPupilEdge(int32_t maxPoints, int32_t x0, int32_t y0, int32_t threshold, int32_t dxp, int32_t dyp,
                               int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo, int32_t& points)
{
    const EyeImage image = ImageOf(m_frame);
    points = 0;
    if (!image.pixels || maxPoints < 2 || static_cast<std::size_t>(maxPoints) > m_contourX.size() ||
        !image.Holds(x0, y0) || !image.Holds(xFrom, yFrom) || !image.Holds(xTo, yTo))
        return false;
    // Accepts either order of the ends, because xFrom and yFrom are the larger ones when the
    // direction is -1. Excluding the ends keeps each step of the walk inside the image.
    auto strictlyBetween = [](int32_t v, int32_t a, int32_t b) { return (v > a && v < b) || (v > b && v < a); };
    auto inBox = [&](int32_t x, int32_t y) { return strictlyBetween(x, xFrom, xTo) && strictlyBetween(y, yFrom, yTo); };
    auto dark = [&](int32_t x, int32_t y) { return image.At(x, y) < threshold; };
    // The four directions are numbered in turning order, so (d + 2) % 4 is always the opposite of
    // d. The walk and the winding test both depend on this order.
    const std::array<int32_t, 4> stepX{dxp, 0, -dxp, 0};
    const std::array<int32_t, 4> stepY{0, -dyp, 0, dyp};

    int32_t scanY = y0;
    for (int32_t start = 0; start < 3; ++start)
    {
        // The column scan: past bright pixels (a glint), then through the dark pupil to its edge.
        for (;;)
        {
            if (scanY == yTo)
                return false;
            if (dark(x0, scanY))
                break;
            scanY += dyp;
        }
        for (;;)
        {
            if (scanY == yTo + dyp)
                return false;
            if (!dark(x0, scanY))
                break;
            scanY += dyp;
        }
        const int32_t startY = scanY - dyp;
        m_contourX[0] = x0;
        m_contourY[0] = startY;
        int32_t cx = x0;
        int32_t cy = startY;
        // The walk starts as if it had come from direction 2, so the first direction tried is 3,
        // the bright pixel where the scan stopped, and then the next ones in turn.
        int32_t cameFrom = 2;
        int32_t steps = 0;
        int32_t firstX = 0;
        int32_t firstY = 0;
        int32_t firstDirection = -1;
        int32_t winding = 0;
        bool restart = false;
        for (;;)
        {
            int32_t taken = -1;
            for (int32_t turn = 1; turn <= 4; ++turn)
            {
                // Trying the neighbours in turning order from the one after the way back keeps the
                // walk along the edge. The fourth try is the way back itself, which leads out of a
                // dead end one pixel wide. If all four are bright, the pixel stands alone and the
                // scan restarts.
                const int32_t direction = (cameFrom + turn) % 4;
                const int32_t nx = cx + stepX[direction];
                const int32_t ny = cy + stepY[direction];
                if (!inBox(nx, ny))
                    return false;
                if (dark(nx, ny))
                {
                    taken = direction;
                    break;
                }
            }
            if (taken < 0)
            {
                restart = true;
                break;
            }
            const int32_t oldX = cx;
            const int32_t oldY = cy;
            cx += stepX[taken];
            cy += stepY[taken];
            ++steps;
            m_contourX[steps] = cx;
            m_contourY[steps] = cy;
            cameFrom = (taken + 2) % 4;
            if (firstDirection < 0)
            {
                firstX = cx;
                firstY = cy;
                firstDirection = taken;
            }
            const int32_t back = cameFrom;
            // Tracks progress round the start point: 1 after crossing its row against the scan
            // direction, 2 after then crossing its column, 3 after crossing the row again on the
            // other side. Crossing back over the same line undoes a step, so a detour does not
            // count as progress.
            switch (winding)
            {
            case 0:
                if (cy == y0 && back == 3)
                    winding = 1;
                break;
            case 1:
                if (cx == x0 && back == 0)
                    winding = 2;
                else if (oldY == y0 && back == 1)
                    winding = 0;
                break;
            case 2:
                if (cy == y0 && back == 1)
                    winding = 3;
                else if (oldX == x0 && back == 2)
                    winding = 1;
                break;
            default:
                if (oldY == y0 && back == 3)
                    winding = 2;
                break;
            }
            // Reaching the start pixel is not enough, since a narrow outline can pass through it
            // twice. The loop is closed only when the first step is made again from there.
            const bool closed =
                steps > 1 && oldX == x0 && oldY == startY && cx == firstX && cy == firstY && taken == firstDirection;
            if (closed)
            {
                if (winding != 3)
                {
                    restart = true;
                    break;
                }
                // The last two stored points repeat the start and the first step. For a block of 2
                // by 2 dark pixels the loop closes at step 5, which leaves the 4 distinct pixels
                // at indices 0 to 3.
                points = steps - 1;
                return points > 0;
            }
            // Keeps the next index within maxPoints, which was checked against the array size, and
            // also ends a walk along an outline that is too long for a pupil.
            if (steps >= maxPoints - 1)
                return false;
        }
        if (!restart)
            return false;
    }
    return false;
}
} // namespace VDNB2
