/*
 * Turns one bound camera frame into eye positions, focus and distance values and a tracking point,
 * using two eye processors that keep their state from frame to frame. Processing does nothing
 * until a frame is bound, and a changed frame size calls for a reset, which renews the distances
 * held in pixels. The states left by the previous frame decide whether both eyes are tracked, a
 * lone eye's partner is sought or the image is searched afresh. Later steps build on earlier ones:
 * found history gives rates, rates weigh the distances and steer the tracking point, and sides are
 * settled before results are written.
 */
#include "imageproc/ImageProc.h"

#include "camera/MetaImage.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "imageproc/ImageRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace VDNB2
{
namespace
{
/// Frame time that must pass, on replayed frames, before the untried side of a lone eye is searched again.
constexpr double kReplayRetryInterval = 31.0;
/// Replayed frames measure the found rates from a little after their own time stamp.
constexpr double kReplayRateLead = 30.0;
/// A side's found rate above this makes its eye reliable enough to steer the tracking point.
constexpr double kReliableWeight = 0.4;
/// A band that would leave less than this fraction of a band below it reaches to the image's bottom instead.
constexpr double kShortestBandRest = 0.25;
/// Focus values are tenths of the sharpness.
constexpr double kFocusScale = 10.0;
/// The smallest margin that the focus window keeps from the image border.
constexpr int32_t kFocusBorder = 5;

/// The eye-pair search: a pixel of this grey or more is bright, one of this grey or less counts toward a dark
/// run, and a pupil's run is darker than the dark mean on average.
constexpr int32_t kBrightLevel = 240;
constexpr int32_t kDarkCeiling = 240;
constexpr int32_t kDarkMeanLimit = 125;
// The first histogram peak counts as passed once the smoothed count has dropped by more than this
// fraction of the peak.
constexpr double kPeakFall = 0.3;
constexpr double kPi = 3.141592653589793;

/// Like i % n for any i, but never negative.
int32_t Wrap(int32_t i, int32_t n)
{
    // The remainder takes the sign of i, so stepping back from slot 0 gives -1, which becomes n -
    // 1. n must not be 0.
    const int32_t r = i % n;
    return r < 0 ? r + n : r;
}

/// The pixel buffer of the frame and its size, or none when the frame has no usable image.
struct FrameImage
{
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Refuses a frame whose stated size needs more pixels than its buffer holds, so later loops can
// index by row * width without a further check. The area is formed in 64 bits because the product
// of two 32-bit sizes can overflow.
FrameImage ImageOf(const CVdMetaImage& frame)
{
    FrameImage image{frame.CurrentPixels(), frame.m_width, frame.m_height};
    const int64_t area = static_cast<int64_t>(image.width) * image.height;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || area > frame.m_pixelCount)
        return {};
    return image;
}

/// Largest absolute difference of horizontally adjacent pixels in the window.
int32_t WindowSharpness(const FrameImage& image, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // Both window ends are inclusive. The inner loop starts at left + 1 because each pixel is
    // compared with its left neighbour, so a window one column wide gives 0. Greys 20, 60, 55 give
    // 40.
    int32_t sharpness = 0;
    for (int32_t row = top; row <= bottom; ++row)
    {
        const uint8_t* line = image.pixels + static_cast<std::ptrdiff_t>(row) * image.width;
        for (int32_t column = left + 1; column <= right; ++column)
            sharpness = std::max(sharpness, std::abs(static_cast<int32_t>(line[column]) - line[column - 1]));
    }
    return sharpness;
}

/// Mean of the entries of the other ring slots that are not 0, or 0 when none is.
double RingFocus(const int32_t* ring, int32_t newest)
{
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < CVdImageProc::kFocusRingLength; ++i)
    {
        // A 0 stands for a frame in which that side had no found eye, so it must not pull the mean
        // down. The newest slot is left out, so a measurement first shows in the result one frame
        // later. Entries 120, 0 and 80 give a mean of 100 and a focus of 10.0.
        if (i == newest || ring[i] == 0)
            continue;
        sum += ring[i];
        ++count;
    }
    return count == 0 ? 0.0 : static_cast<double>(sum) / count / kFocusScale;
}

/// True when any of the eight bytes is bright (its four high bits all set, grey 240 or more).
bool AnyBright(uint64_t word)
{
    // Bits 6, 5 and 4 of a byte are shifted up onto its bit 7, and the mask keeps just that bit,
    // so neighbouring bytes cannot disturb the result. 240 is 11110000 and passes; 239 is 11101111
    // and fails. The test is tied to the value of kBrightLevel: if that constant changes, this
    // expression has to change with it.
    return (word & (word << 1U) & (word << 2U) & (word << 3U) & 0x8080808080808080ULL) != 0;
}

/// The first column from `column` on whose pixel is bright; `width` when there is none.
int32_t SkipToBright(const uint8_t* line, int32_t column, int32_t width)
{
    while (column + 8 <= width)
    {
        // memcpy reads eight pixels at any alignment. Byte order does not matter, since the word
        // only tells that some byte is bright; the loop below finds which one.
        uint64_t word = 0;
        std::memcpy(&word, line + column, sizeof word);
        if (AnyBright(word))
            break;
        column += 8;
    }
    while (column < width && line[column] < kBrightLevel)
        ++column;
    return column;
}

/// One row pattern of the eye-pair search.
struct EyePairHit
{
    // First column after the first glint.
    int32_t firstGlintEnd = 0;
    // First column of the second glint, so the middle of the gap is the mean of these two fields.
    int32_t darkRunEnd = 0;
    int32_t row = 0;
};
} // namespace

ImageProcStatics& ImageProcSwitches()
{
    // Built on the first call, so the switches exist whenever other code asks for them, even
    // during static initialisation.
    static ImageProcStatics switches;
    return switches;
}

void InitImageProcessingStatics()
{
    ImageProcStatics& s = ImageProcSwitches();
    // Relaxed order is enough because each switch stands alone; no other data is published through
    // it.
    s.focusMeasure.store(true, std::memory_order_relaxed);
    s.contourRefinement.store(true, std::memory_order_relaxed);
    s.lostTimers.store(true, std::memory_order_relaxed);
    s.searchFillHistory.store(true, std::memory_order_relaxed);
}

CVdImageProc::CVdImageProc()
    : m_leftFound(std::make_unique<int32_t[]>(kFoundRingLength)),
      m_rightFound(std::make_unique<int32_t[]>(kFoundRingLength)),
      m_foundTimes(std::make_unique<double[]>(kFoundRingLength)),
      m_leftSharpness(std::make_unique<int32_t[]>(kFocusRingLength)),
      m_rightSharpness(std::make_unique<int32_t[]>(kFocusRingLength)), m_eyes{std::make_unique<CVdEyeProc>(),
                                                                              std::make_unique<CVdEyeProc>()}
{
    ImageProcSettings defaults = ImageProcDeviceDefaults();
    // The eyes keep their own defaults; the processing block of the device defaults is theirs.
    defaults.m_processing = {};
    // Keeps the whole block, including options that have no member of their own here, so that
    // GetSettings can hand them back.
    m_passiveOptions = defaults;
    m_algorithmVersion = defaults.m_ImageProcVer;
    m_medianFilter = defaults.m_UseMedianFilter;
    m_eyesToUse = defaults.m_DeviceImageProcessingEyesToUse;
    m_eyeRadiusLeft = defaults.m_DeviceImageProcessingEyeRadiusLeft;
    m_eyeRadiusRight = defaults.m_DeviceImageProcessingEyeRadiusRight;
    m_pbXDirection = defaults.m_ImageProcPBXDir;
    m_pbYDirection = defaults.m_ImageProcPBYDir;
}

CVdImageProc::~CVdImageProc() = default;

bool CVdImageProc::SetSettings(const ImageProcSettings& settings)
{
    // A block not marked present is refused before anything changes, so the former settings stay
    // complete.
    if (!settings.m_present)
        return false;
    m_algorithmVersion = settings.m_ImageProcVer;
    m_medianFilter = settings.m_UseMedianFilter;
    m_eyesToUse = settings.m_DeviceImageProcessingEyesToUse;
    m_eyeRadiusLeft = settings.m_DeviceImageProcessingEyeRadiusLeft;
    m_eyeRadiusRight = settings.m_DeviceImageProcessingEyeRadiusRight;
    m_pbXDirection = settings.m_ImageProcPBXDir;
    m_pbYDirection = settings.m_ImageProcPBYDir;
    m_passiveOptions = settings;
    m_passiveOptions.m_processing = {};
    // Both processors get the same processing block, which is why GetSettings can read it back
    // from one of them. The copy above drops it, so it is held in one place only.
    EyeA().ApplySettings(settings.m_processing);
    EyeB().ApplySettings(settings.m_processing);
    return true;
}

ImageProcSettings CVdImageProc::GetSettings() const
{
    // Starts from the stored block and then overwrites the values that live in members, so the
    // members win wherever both hold a value.
    ImageProcSettings settings = m_passiveOptions;
    settings.m_present = true;
    settings.m_ImageProcVer = m_algorithmVersion;
    settings.m_UseMedianFilter = m_medianFilter;
    settings.m_DeviceImageProcessingEyesToUse = m_eyesToUse;
    settings.m_DeviceImageProcessingEyeRadiusLeft = m_eyeRadiusLeft;
    settings.m_DeviceImageProcessingEyeRadiusRight = m_eyeRadiusRight;
    settings.m_ImageProcPBXDir = m_pbXDirection;
    settings.m_ImageProcPBYDir = m_pbYDirection;
    EyeA().GetSettings(settings.m_processing);
    return settings;
}

void CVdImageProc::BindFrame(CVdMetaImage* frame)
{
    // Only the pointer is kept, so the frame has to outlive its use here or be replaced by another
    // call. Null is allowed and makes Process return at once.
    m_frame = frame;
    if (frame)
    {
        // Directions changed by SetSettings reach a frame here, so a frame that is already bound
        // keeps the old ones until it is bound again.
        frame->m_pbXDirection = m_pbXDirection;
        frame->m_pbYDirection = m_pbYDirection;
    }
    for (auto& eye : m_eyes)
    {
        eye->SetFrame(frame);
        eye->UpdatePixelScale();
    }
}

bool CVdImageProc::FrameSizeChanged() const
{
    // True until a Reset has run with a frame bound, then whenever the bound frame's size differs
    // from the one seen by that Reset.
    return m_frame && (!m_resetDone || m_frame->m_width != m_resetWidth || m_frame->m_height != m_resetHeight);
}

void CVdImageProc::Reset()
{
    m_retryInterval = 1000.0;
    m_bandHeightMM = 50.0;
    for (auto& eye : m_eyes)
        eye->ResetForRun();
    // Without a frame the eyes and intervals are still reset, but the pixel distances and the
    // remembered size stay as they were, since they need the frame's scale.
    if (!m_frame)
        return;
    // Eye distances are compared along x only, hence the horizontal scale.
    m_minEyeDistancePx = m_minEyeDistanceMM * m_frame->m_pixelsPerMmX;
    m_meanEyeDistancePx = m_meanEyeDistanceMM * m_frame->m_pixelsPerMmX;
    for (auto& eye : m_eyes)
        eye->UpdatePixelScale();
    m_resetWidth = m_frame->m_width;
    m_resetHeight = m_frame->m_height;
    m_resetDone = true;
}

void CVdImageProc::RunEye(CVdEyeProc& eye)
{
    // Version 0 searches within the band, takes the measured eye distance and is handed
    // m_eyeDistanceOutput, which SearchWithoutEyes reads. The other versions get none of these.
    if (m_algorithmVersion == 0)
        eye.ProcessFrame(m_bandTop, m_bandBottom, m_measuredEyeDistance, m_eyeDistanceOutput);
    else
        eye.ProcessFrameGlintFirst(m_algorithmVersion, m_medianFilter);
}

namespace
{
void CentreOn(CVdEyeProc& eye, double x, double y)
{
    eye.m_searchCentreX = TruncToInt(x);
    eye.m_searchCentreY = TruncToInt(y);
}

void CentreOnOwnPupil(CVdEyeProc& eye)
{
    // Must run before RunEye, because the mode depends on the state that the previous frame left
    // and the centre on the pupil of that frame.
    eye.m_searchMode = eye.m_state == kEyeFound ? kSearchNearLast : kSearchNearPredicted;
    CentreOn(eye, eye.m_pupil.x, eye.m_pupil.y);
}
} // namespace

void CVdImageProc::TrackBoth(int32_t stateA, int32_t stateB)
{
    CVdEyeProc& a = EyeA();
    CVdEyeProc& b = EyeB();
    CentreOnOwnPupil(a);
    RunEye(a);
    CentreOnOwnPupil(b);
    RunEye(b);
    // Two processors closer than one eye distance have locked on the same eye: the one that held it longer
    // keeps it.
    if (std::abs(a.m_pupil.x - b.m_pupil.x) >= m_minEyeDistancePx)
        return;
    // Decided by the states from before this frame's runs, which is why Process passes them in. If
    // both were found, A keeps the eye. If neither was, the processor with the later found time
    // gives way, and A gives way on a tie.
    if (stateA == kEyeFound)
        b.m_state = kEyeNotTracked;
    else if (stateB == kEyeFound)
        a.m_state = kEyeNotTracked;
    else if (b.m_lastFoundTime > a.m_lastFoundTime)
        b.m_state = kEyeNotTracked;
    else
        a.m_state = kEyeNotTracked;
}

void CVdImageProc::TrackOne(CVdEyeProc& tracked, CVdEyeProc& partner)
{
    // The tracked eye runs first because the partner's search centre is derived from its new pupil
    // position. If it is lost in this frame, the partner is not searched at all.
    CentreOnOwnPupil(tracked);
    RunEye(tracked);
    if (tracked.m_state == kEyeNotTracked)
        return;
    const bool measured = m_measuredEyeDistance != 0.0;
    double offset = measured ? m_measuredEyeDistance : m_meanEyeDistancePx;
    partner.m_searchMode = measured ? kSearchNearPredicted : kSearchNearMeanPartner;
    // The offset points from the tracked eye to its partner: towards larger x for a left partner,
    // towards smaller x for any other, an undecided one included. With the eye at x 300 and a
    // distance of 120, a left partner is sought at 420 and its other side is 180.
    if (partner.m_side != kLeftEye)
        offset = -offset;
    const double x = tracked.m_pupil.x;
    const double y = tracked.m_pupil.y;
    // A search put off by an earlier frame is carried out now on the opposite side. The flag is
    // cleared first, so that it serves for one frame.
    if (m_otherSide)
    {
        CentreOn(partner, x - offset, y);
        partner.SetPupilThreshold(tracked.PupilThreshold());
        m_otherSide = false;
    }
    else
    {
        CentreOn(partner, x + offset, y);
    }
    RunEye(partner);
    if (partner.m_state != kEyeNotTracked)
        return;

    auto searchOtherSide = [&]
    {
        partner.SetPupilThreshold(tracked.PupilThreshold());
        CentreOn(partner, x - offset, y);
        RunEye(partner);
    };
    // Replayed frames are timed by their own stamps instead of the clock, so the retries depend on
    // the recording and not on how fast it is played.
    if (m_frame->m_replay)
    {
        if (m_frame->m_secondTimeStamp - m_lastRetryTime > kReplayRetryInterval && !m_otherSide)
        {
            searchOtherSide();
            m_lastRetryTime = m_frame->m_secondTimeStamp;
        }
        return;
    }
    if (PCTime() - m_lastRetryTime > m_retryInterval && !m_otherSide)
    {
        if (m_frame->m_deferredRetry)
        {
            // Leaves the opposite side to a later call. Until then the flag also makes
            // UpdateTrackingPoint aim at that side, and the frame carries it as m_otherSideFlag.
            m_otherSide = true;
            m_lastRetryTime = PCTime();
        }
        else
        {
            searchOtherSide();
            m_lastRetryTime = PCTime();
        }
    }
}

void CVdImageProc::AdvanceBandSweep()
{
    const double pxPerMmY = m_frame->m_pixelsPerMmY;
    const int32_t height = m_frame->m_height;
    // The position is in mm and is stepped before use. For an image 120 mm high, 5 pixels per mm
    // and 50 mm bands, the first sweep covers rows 0 to 250, 250 to 500 and 500 to 600. The next
    // begins at 25 mm and covers 125 to 375 and 375 to 600, so its band edges fall inside the
    // former bands.
    m_bandPosition += m_bandHeightMM;
    m_bandTop = TruncToInt(m_bandPosition * pxPerMmY);
    const double rest = (height * m_frame->m_mmPerPixelY - m_bandPosition - m_bandHeightMM) / m_bandHeightMM;
    m_bandBottom = rest < kShortestBandRest ? height : TruncToInt((m_bandPosition + m_bandHeightMM) * pxPerMmY);
    // A band bottom that is not a number (a scale of 0 or not a number) restarts the sweep as well.
    if (m_bandBottom >= height - 1 || !(rest == rest))
    {
        // One whole or half band before the top, since the next call adds a band height first.
        // Sweeps alternate between the two starts.
        m_bandPosition = m_bandHalfStep ? -m_bandHeightMM / 2.0 : -m_bandHeightMM;
        m_bandHalfStep = !m_bandHalfStep;
    }
    // Clamped after the restart decision, which needs the raw bottom. The inner max keeps the
    // clamp bounds in order for a height of 0.
    m_bandTop = std::clamp(m_bandTop, 0, std::max(height - 1, 0));
    m_bandBottom = std::clamp(m_bandBottom, m_bandTop, std::max(height, 0));
}

void CVdImageProc::SearchWithoutEyes()
{
    CVdEyeProc& a = EyeA();
    CVdEyeProc& b = EyeB();
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t threshold = 0;
    // The pair search belongs to version 0 alone; the short circuit spares the other versions a
    // scan of the whole image.
    const bool pairFound = m_algorithmVersion == 0 && FindEyePair(x, y, threshold);
    if (pairFound)
    {
        a.m_searchMode = kSearchNearLast;
        a.m_searchCentreX = static_cast<int32_t>(x);
        a.m_searchCentreY = static_cast<int32_t>(y);
        // A threshold of 0 means that the histogram gave none, so the processor keeps its own.
        if (threshold != 0)
            a.SetPupilThreshold(static_cast<int32_t>(threshold));
    }
    else
    {
        a.m_searchMode = kSearchWithoutPosition;
        a.m_searchCentreX = m_frame->m_width / 2;
        a.m_searchCentreY = m_frame->m_height / 2;
        // The cycle index steps on at the end of each frame without a found eye, so a band stays
        // in place while the index runs through its other values, and moves on when the index is
        // back at 0.
        if (a.ThresholdCycleIndex() == 0)
            AdvanceBandSweep();
    }
    RunEye(a);
    if (a.m_state != kEyeFound)
        return;
    // Only A searches here. Once it is found, B receives the opposite side, the threshold and the
    // cycle index that worked, and the next frame looks for it through TrackOne. An undecided side
    // leaves B's side unchanged.
    a.m_side = a.m_decidedSide;
    if (a.m_side == kLeftEye)
        b.m_side = kRightEye;
    else if (a.m_side == kRightEye)
        b.m_side = kLeftEye;
    m_measuredEyeDistance = m_eyeDistanceOutput;
    b.SetPupilThreshold(a.PupilThreshold());
    b.SetThresholdCycleIndex(a.ThresholdCycleIndex());
    // A pair found by the whole-frame search counts as seen for the last two seconds, so that the new eye
    // steers the tracking point at once.
    if (pairFound && threshold != 0 && ImageProcSwitches().searchFillHistory.load(std::memory_order_relaxed) &&
        (a.m_side == kLeftEye || a.m_side == kRightEye))
    {
        // Only the found marks are filled; the slot times stay, so UpdateFoundRates still counts
        // just the slots within its period.
        int32_t* ring = a.m_side == kLeftEye ? m_leftFound.get() : m_rightFound.get();
        std::fill(ring, ring + kFoundRingLength, 1);
    }
}

void CVdImageProc::MeasureFocus()
{
    const FrameImage image = ImageOf(*m_frame);
    const int32_t windowWidth = TruncToInt(m_frame->m_pixelsPerMmX * m_focusWindowMM);
    const int32_t windowHeight = TruncToInt(m_frame->m_pixelsPerMmY * m_focusWindowMM);
    int32_t leftSharpness = 0;
    int32_t rightSharpness = 0;
    for (const auto& eye : m_eyes)
    {
        // An eye that is not found leaves its side's sharpness at 0, which RingFocus skips.
        if (eye->m_state != kEyeFound || !image.pixels || image.width < 2)
            continue;
        int32_t sharpness = 0;
        for (const GlintCandidate* glint : {&eye->m_firstGlint, &eye->m_secondGlint})
        {
            int32_t left = RoundToInt(glint->x) - windowWidth / 2;
            int32_t top = RoundToInt(glint->y) - windowHeight / 2;
            int32_t right = left + windowWidth - 1;
            int32_t bottom = top + windowHeight - 1;
            // The four clamps keep some columns and rows inside the image even for a glint outside
            // it. A glint at x -20 with a 20 pixel window spans -30 to -11, which becomes 0 to 5.
            left = std::clamp(left, 0, std::max(image.width - kFocusBorder, 0));
            top = std::clamp(top, 0, std::max(image.height - kFocusBorder, 0));
            right = std::min(std::max(std::min(right, image.width - 1), kFocusBorder), image.width - 1);
            bottom = std::min(std::max(std::min(bottom, image.height - 1), kFocusBorder), image.height - 1);
            sharpness = std::max(sharpness, WindowSharpness(image, left, right, top, bottom));
        }
        if (eye->m_side == kLeftEye)
            leftSharpness = sharpness;
        else if (eye->m_side == kRightEye)
            rightSharpness = sharpness;
    }
    m_leftSharpness[m_focusIndex] = leftSharpness;
    m_rightSharpness[m_focusIndex] = rightSharpness;
    // Has to come before the index moves on, because RingFocus leaves out the slot just written.
    m_leftFocus = RingFocus(m_leftSharpness.get(), m_focusIndex);
    m_rightFocus = RingFocus(m_rightSharpness.get(), m_focusIndex);
    m_focusIndex = (m_focusIndex + 1) % kFocusRingLength;
    m_frameFocus = std::max(m_leftFocus, m_rightFocus);
}

void CVdImageProc::UpdateFoundRates()
{
    auto foundOnSide = [&](int32_t side)
    {
        // Runs before AssignSides, so the sides are those of earlier frames or the one that the
        // search has just decided.
        return std::any_of(m_eyes.begin(), m_eyes.end(),
                           [&](const auto& eye) { return eye->m_side == side && eye->m_state == kEyeFound; });
    };
    m_foundIndex = Wrap(m_foundIndex + 1, kFoundRingLength);
    const int32_t newest = m_foundIndex;
    m_foundTimes[newest] = m_frame->m_timeStamp;
    m_leftFound[newest] = foundOnSide(kLeftEye) ? 1 : 0;
    m_rightFound[newest] = foundOnSide(kRightEye) ? 1 : 0;
    const double reference = m_frame->m_replay ? m_frame->m_timeStamp + kReplayRateLead : PCTime();

    int64_t left = 0;
    int64_t right = 0;
    int32_t counted = 0;
    // Walks back from the slot before the newest until one is at least the period old; the newest
    // entry itself is not counted. With 20 slots inside the period and 15 of them found, the rate
    // is 0.75. Unused slots hold time 0 from make_unique and end the walk once the reference time
    // has reached the period.
    for (int32_t step = 1; step < kFoundRingLength; ++step)
    {
        const int32_t i = Wrap(newest - step, kFoundRingLength);
        if (reference - m_foundTimes[i] >= m_foundRatePeriod)
        {
            m_leftFoundRate = counted == 0 ? 0.0 : static_cast<double>(left) / counted;
            m_rightFoundRate = counted == 0 ? 0.0 : static_cast<double>(right) / counted;
            return;
        }
        left += m_leftFound[i];
        right += m_rightFound[i];
        ++counted;
    }
    // The whole ring is younger than the period: the frame times advance too slowly to rate anything.
    m_leftFoundRate = 0.0;
    m_rightFoundRate = 0.0;
    // The logged time is that of the slot before the newest, which for slot 0 is the last one of
    // the ring.
    if (newest == 0)
        LogWrite("lHT %f", m_foundTimes[kFoundRingLength - 1]);
    else
        LogWrite("lHT %f, lc %d, rc %d, fc %d", m_foundTimes[newest - 1], 0, 0, 0);
}

void CVdImageProc::WeighDistances(double& leftWeight, double& rightWeight)
{
    // These are the distances that the frame holds on entry; EstimateDistances runs at the end of
    // Process, after this. With 600 at rate 0.9 and 620 at rate 0.3, the weighted distance is (540
    // + 186) / 1.2 = 605.
    m_leftDistance = m_frame->m_leftEye.distance;
    m_rightDistance = m_frame->m_rightEye.distance;
    leftWeight = m_leftDistance == kUnsetDistance ? 0.0 : m_leftFoundRate;
    rightWeight = m_rightDistance == kUnsetDistance ? 0.0 : m_rightFoundRate;
    // A distance of 0 is no estimate: it weighs nothing in the mean, while the side still counts as seen for
    // the tracking point.
    const double leftShare = m_leftDistance == 0.0 ? 0.0 : leftWeight;
    const double rightShare = m_rightDistance == 0.0 ? 0.0 : rightWeight;
    if (leftShare != 0.0 || rightShare != 0.0)
        m_weightedDistance = (m_rightDistance * rightShare + m_leftDistance * leftShare) / (rightShare + leftShare);
    else
        m_weightedDistance = kUnsetDistance;
}

void CVdImageProc::AdvanceThresholdCycles()
{
    // A found eye keeps the index that worked. The cycle length must not be 0, since Wrap divides
    // by it.
    for (auto& eye : m_eyes)
        if (eye->m_state != kEyeFound)
            eye->SetThresholdCycleIndex(Wrap(eye->ThresholdCycleIndex() + 1, m_thresholdCycleLength));
}

void CVdImageProc::AssignSides()
{
    CVdEyeProc& a = EyeA();
    CVdEyeProc& b = EyeB();
    m_frame->m_leftEye.found = false;
    m_frame->m_rightEye.found = false;
    if (a.m_state == kEyeNotTracked && b.m_state == kEyeNotTracked)
    {
        a.m_side = kSideUndecided;
        b.m_side = kSideUndecided;
        m_frame->m_leftEye.state = kEyeNotTracked;
        m_frame->m_rightEye.state = kEyeNotTracked;
        m_measuredEyeDistance = 0.0;
        return;
    }
    // With one eye missing there is no order in x to decide by, so the sides of earlier frames and
    // the last measured distance stay.
    if (a.m_state == kEyeNotTracked || b.m_state == kEyeNotTracked)
        return;
    // Facing the camera, the user's left eye lies at the larger image x, unless the image is mirrored.
    const bool aRightOfB = a.m_pupil.x > b.m_pupil.x;
    const bool aIsLeft = m_frame->m_mirror ? !aRightOfB : aRightOfB;
    a.m_side = aIsLeft ? kLeftEye : kRightEye;
    b.m_side = aIsLeft ? kRightEye : kLeftEye;
    // Two found eyes are needed here; a merely predicted position would falsify the distance that
    // later places the partner.
    if (a.m_state == kEyeFound && b.m_state == kEyeFound)
        m_measuredEyeDistance = std::abs(a.m_pupil.x - b.m_pupil.x);
    // With 0 stored, TrackOne falls back to the mean eye distance on replayed frames.
    if (m_frame->m_replay)
        m_measuredEyeDistance = 0.0;
}

void CVdImageProc::WriteEyeBlocks()
{
    m_frame->m_leftEye.found = false;
    m_frame->m_rightEye.found = false;
    for (const auto& eye : m_eyes)
    {
        EyeResultData* block = nullptr;
        // A setting of 0 uses the left eye alone, 1 the right eye alone, and any other value both.
        // An eye without a decided side writes no block.
        if (eye->m_side == kLeftEye && m_eyesToUse != 1)
            block = &m_frame->m_leftEye;
        else if (eye->m_side == kRightEye && m_eyesToUse != 0)
            block = &m_frame->m_rightEye;
        if (!block)
            continue;
        block->state = eye->m_state;
        // Besides the state and the cleared found flag, the block keeps its former values for an
        // untracked eye.
        if (eye->m_state == kEyeNotTracked)
            continue;
        block->found = eye->m_state == kEyeFound;
        block->pupilX = eye->m_pupil.x;
        block->pupilY = eye->m_pupil.y;
        block->glint1X = eye->m_firstGlint.x;
        block->glint1Y = eye->m_firstGlint.y;
        block->glint2X = eye->m_secondGlint.x;
        block->glint2Y = eye->m_secondGlint.y;
        block->pupilDiameter = 2.0 * eye->m_pupil.radius;
        // Measured from the midpoint of the two glints: a pupil at 310 with glints at 300 and 312
        // gives 4.
        block->pupilToGlintX = eye->m_pupil.x - (eye->m_firstGlint.x + eye->m_secondGlint.x) / 2.0;
        block->pupilToGlintY = eye->m_pupil.y - (eye->m_firstGlint.y + eye->m_secondGlint.y) / 2.0;
        block->normalisedX = eye->m_normalisedX;
        block->normalisedY = eye->m_normalisedY;
        block->distance = eye->m_side == kLeftEye ? m_leftDistance : m_rightDistance;
    }
}

void CVdImageProc::UpdateTrackingPoint(double leftWeight, double rightWeight)
{
    const EyeResultData& l = m_frame->m_leftEye;
    const EyeResultData& r = m_frame->m_rightEye;
    const bool mirror = m_frame->m_mirror;
    int32_t x = 0;
    int32_t y = 0;
    auto stopTracking = [&]
    {
        m_tracking = false;
        m_frame->m_regionRect.reset();
    };

    if (m_eyesToUse == 0 || m_eyesToUse == 1)
    {
        const EyeResultData& eye = m_eyesToUse == 0 ? l : r;
        const double weight = m_eyesToUse == 0 ? leftWeight : rightWeight;
        if (!m_tracking)
        {
            // Starting needs a found eye with a rate above 0.4, but stopping needs a lost eye or a
            // rate of 0. The gap between the conditions keeps the tracking from switching on and
            // off around one limit.
            if (eye.state == kEyeFound && weight > kReliableWeight)
                m_tracking = true;
        }
        else if (eye.state == kEyeNotTracked || weight == 0.0)
        {
            stopTracking();
        }
        x = RoundToInt(eye.pupilX);
        y = RoundToInt(eye.pupilY);
    }
    else if (!m_tracking)
    {
        const bool oneFound = l.state == kEyeFound || r.state == kEyeFound;
        if (oneFound && (leftWeight > kReliableWeight || rightWeight > kReliableWeight))
        {
            m_tracking = true;
            const double sum = leftWeight + rightWeight;
            x = RoundToInt((rightWeight * r.pupilX + leftWeight * l.pupilX) / sum);
            y = RoundToInt((rightWeight * r.pupilY + leftWeight * l.pupilY) / sum);
            // A lone eye whose partner is about to be searched on the other side: aim between the two.
            if (m_otherSide && (l.state == kEyeFound) != (r.state == kEyeFound))
            {
                // The measured half distance is used once there is one of at least a pixel,
                // otherwise half the mean eye distance.
                const double h = m_halfPupilDistance >= 1 ? m_halfPupilDistance : m_meanEyeDistancePx / 2.0;
                if (l.state == kEyeFound)
                    x = RoundToInt(mirror ? l.pupilX + h : l.pupilX - h);
                else
                    x = RoundToInt(mirror ? r.pupilX - h : r.pupilX + h);
            }
        }
        m_otherSide = false;
    }
    else if ((l.state == kEyeNotTracked && r.state == kEyeNotTracked) || (leftWeight == 0.0 && rightWeight == 0.0))
    {
        stopTracking();
    }
    else
    {
        // The sign turns half an eye distance towards the partner's expected side; a pending
        // search on the other side reverses it. A lone right eye at 200 with a distance of 120
        // aims at 260 in an unmirrored image, and at 140 when the other side is due.
        double s = mirror ? 1.0 : -1.0;
        if (m_otherSide)
            s = -s;
        const double d = m_measuredEyeDistance > 0.0 ? m_measuredEyeDistance : m_meanEyeDistancePx;
        if (leftWeight == 0.0)
            x = RoundToInt(r.pupilX - s * d / 2.0);
        else if (rightWeight == 0.0)
            x = RoundToInt(l.pupilX + s * d / 2.0);
        else
            x = RoundToInt((l.pupilX + r.pupilX) / 2.0);
        // The sum is not 0 here, because the branch above has taken the case of two zero weights.
        y = RoundToInt((rightWeight * r.pupilY + leftWeight * l.pupilY) / (rightWeight + leftWeight));
    }
    if (m_eyesToUse != 0 && m_eyesToUse != 1)
        m_frame->m_otherSideFlag = m_otherSide ? 1 : 0;

    // Dropped on each frame, so a frame never carries an old point when tracking has stopped. Any
    // x and y computed above are then ignored.
    m_frame->m_trackingPoint.reset();
    if (m_tracking)
        m_frame->m_trackingPoint = std::make_unique<PixelPoint>(PixelPoint{x, y});
}

void CVdImageProc::EstimateDistances()
{
    // Scale and radii are handed over on each frame, because a newly bound frame or SetSettings
    // may have changed them.
    m_estimator.SetFrameScale(m_frame->m_pixelsPerMmX, m_frame->m_referenceDistance);
    m_estimator.SetEyeRadii(m_eyeRadiusLeft, m_eyeRadiusRight);
    m_estimator.EstimateDistances(*m_frame);
}

void CVdImageProc::Process()
{
    if (!m_frame)
        return;
    CVdEyeProc& a = EyeA();
    CVdEyeProc& b = EyeB();
    for (auto& eye : m_eyes)
    {
        eye->m_decidedSide = kSideUndecided;
        eye->m_sideDecided = false;
    }
    // Copied now because RunEye overwrites the states. The pair of states picks the one path taken
    // for this frame.
    const int32_t stateA = a.m_state;
    const int32_t stateB = b.m_state;
    if (stateA != kEyeNotTracked && stateB != kEyeNotTracked)
        TrackBoth(stateA, stateB);
    else if (stateA != kEyeNotTracked)
        TrackOne(a, b);
    else if (stateB != kEyeNotTracked)
        TrackOne(b, a);
    else
        SearchWithoutEyes();

    if (ImageProcSwitches().focusMeasure.load(std::memory_order_relaxed))
        MeasureFocus();
    UpdateFoundRates();
    double leftWeight = 0.0;
    double rightWeight = 0.0;
    WeighDistances(leftWeight, rightWeight);
    AdvanceThresholdCycles();
    AssignSides();
    WriteEyeBlocks();
    m_frame->m_frameDistance = m_weightedDistance;
    m_frame->m_focusValue = m_frameFocus;

    const EyeResultData& l = m_frame->m_leftEye;
    const EyeResultData& r = m_frame->m_rightEye;
    // Half the distance between the eyes, kept for later frames in which one is missing: pupils at
    // 420 and 300 give 60. Both rates must be reliable, so that a chance hit does not replace a
    // good value.
    if (l.state == kEyeFound && r.state == kEyeFound && leftWeight > kReliableWeight && rightWeight > kReliableWeight)
        m_halfPupilDistance = TruncToInt(std::abs(l.pupilX - (l.pupilX + r.pupilX) / 2.0));
    UpdateTrackingPoint(leftWeight, rightWeight);
    EstimateDistances();
    m_frame->m_processingTime = m_frame->m_timeStamp;
    m_frame->m_processed = true;
}

bool CVdImageProc::FindEyePair(uint32_t& outX, uint32_t& outY, uint32_t& outThreshold) const
{
    if (!m_frame)
        return false;
    // The pattern is searched in the camera's geometry, which for file-camera frames is the image size; a
    // geometry larger than the image is not read.
    FrameImage image = ImageOf(*m_frame);
    image.width = std::min(image.width, m_frame->m_geometryWidth);
    image.height = std::min(image.height, m_frame->m_geometryHeight);
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return false;
    const int32_t width = image.width;
    const int32_t height = image.height;
    const double pxPerMmX = m_frame->m_pixelsPerMmX;
    // Limits in pixels for the glint length (b0 to b1) and the gap (d0 to d1). At 10 pixels per mm
    // they are 3 to 20 and 3 to 40.
    const int32_t b0 = TruncToInt(pxPerMmX * 0.3);
    const int32_t b1 = TruncToInt(pxPerMmX * 2.0);
    const int32_t d0 = TruncToInt(pxPerMmX * 0.3);
    const int32_t d1 = TruncToInt(pxPerMmX * 4.0);
    const double largeRadius = pxPerMmX * 8.0 / 2.0;
    const double smallRadius = pxPerMmX * 1.0 / 2.0;
    // Areas in pixels of pupils 8 mm and 1 mm across, compared below with the number of dark
    // pixels. At 10 pixels per mm they are 5026 and 78.
    const int32_t a8 = TruncToInt(kPi * largeRadius * largeRadius);
    const int32_t a1 = TruncToInt(kPi * smallRadius * smallRadius);

    std::vector<EyePairHit> hits;
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* line = image.pixels + static_cast<std::ptrdiff_t>(row) * width;
        // Phase 1 counts the first glint, phase 2 the dark gap and phase 3 the second glint. The
        // state starts anew on each row, so a pattern cannot run over the row's end.
        int32_t phase = 1;
        int32_t bright = 0;
        int32_t firstLength = 0;
        int32_t firstEnd = 0;
        int32_t dark = 0;
        int64_t darkSum = 0;
        int32_t darkEnd = 0;
        int32_t second = 0;
        for (int32_t column = 0; column < width; ++column)
        {
            if (phase == 1 && bright == 0 && b0 > 0)
            {
                // Nothing begins before the next bright pixel. When the shortest glint is 0 pixels long, a
                // first glint of none ends at any darker pixel, so every pixel has to be looked at.
                column = SkipToBright(line, column, width);
                if (column >= width)
                    break;
            }
            const int32_t v = line[column];
            if (phase == 1)
            {
                if (v >= kBrightLevel)
                {
                    ++bright;
                    continue;
                }
                if (bright < b0 || bright >= b1)
                {
                    bright = 0;
                    continue;
                }
                firstLength = bright;
                firstEnd = column;
                bright = 0;
                // There is no continue here: the pixel that ended the glint falls through and
                // becomes the first of the gap. The step to phase 3 works the same way.
                phase = 2;
            }
            if (phase == 2)
            {
                // The count may reach d1 + 1 and no more; the next pixel then fails the length
                // test and sends the scan back to phase 1. Without that cap a long dark stretch
                // would be summed to its end.
                if (v <= kDarkCeiling && dark <= d1)
                {
                    ++dark;
                    darkSum += v;
                    continue;
                }
                if (dark < d0 || dark > d1)
                {
                    dark = 0;
                    darkSum = 0;
                    phase = 1;
                    continue;
                }
                darkEnd = column;
                phase = 3;
            }
            if (v >= kBrightLevel)
            {
                ++second;
                continue;
            }
            // Reached at the first pixel that is no longer bright, so a second glint touching the
            // right border gives no hit. The mean is an integer division: 124.9 counts as 124 and
            // passes, 125 does not.
            bool pass = second >= b0 && second <= b1 && dark > 0 && darkSum / dark < kDarkMeanLimit;
            if (pass)
            {
                // The seed is the middle of the run: a run of 5 that ends before column 20 covers
                // 15 to 19 and is seeded at 17.
                const BlobRect first =
                    GrowThresholdBlob(image.pixels, row, firstEnd - (firstLength + 1) / 2, width, height, b1);
                const BlobRect last =
                    GrowThresholdBlob(image.pixels, row, column - (second + 1) / 2, width, height, b1);
                // The row test limits a glint's length only along x. Growing it also rejects tall
                // bright shapes, and since growth stops at b1, a blob that reached the limit fails
                // here.
                pass = first.right - first.left < b1 && first.bottom - first.top < b1 && last.right - last.left < b1 &&
                       last.bottom - last.top < b1;
            }
            if (pass)
                hits.push_back({firstEnd, darkEnd, row});
            phase = 1;
            bright = dark = second = 0;
            darkSum = 0;
        }
    }
    if (hits.empty())
        return false;

    // The middle hit in scan order. A pair crosses several rows, so this tends to lie near its
    // centre, and a few stray hits at the top or bottom shift it little. Of 5 hits the third is
    // taken.
    const EyePairHit& middle = hits[hits.size() / 2];
    const int32_t x = (middle.firstGlintEnd + middle.darkRunEnd) / 2;
    const int32_t y = middle.row;
    const CVdPupilProc& pupil = EyeA().m_pupilProc;
    const int32_t halfWidth = TruncToInt(pupil.m_trackingWidth * pxPerMmX) / 2;
    const int32_t halfHeight = TruncToInt(pupil.m_trackingHeight * m_frame->m_pixelsPerMmY) / 2;
    // Keeps the tracking window inside the image where it fits, so the returned centre may lie
    // away from the pattern.
    int32_t returnedY = y < halfHeight ? halfHeight : std::min(y, height - halfHeight - 1);
    int32_t returnedX = x > width - halfWidth - 1 ? width - halfWidth - 1 : std::max(x, halfWidth);

    // The histogram window keeps only a quarter window from the border, so it lies nearer to the pattern.
    const int32_t quarterWidth = halfWidth / 2;
    const int32_t quarterHeight = halfHeight / 2;
    const int32_t cx = x >= width - quarterWidth ? width - quarterWidth - 1 : std::max(x, quarterWidth);
    const int32_t cy = y < quarterHeight ? quarterHeight : std::min(y, height - quarterHeight - 1);
    std::array<int32_t, 256> histogram{};
    const int32_t rowFrom = std::max(cy - quarterHeight, 0);
    // The window is half the tracking window in each direction and begins a quarter window before
    // its centre. The ends are formed in 64 bits so that large settings cannot overflow the sum.
    const auto rowTo = static_cast<int32_t>(std::min(int64_t{cy} - quarterHeight + halfHeight, int64_t{height}));
    const int32_t columnFrom = std::max(cx - quarterWidth, 0);
    const auto columnTo = static_cast<int32_t>(std::min(int64_t{cx} - quarterWidth + halfWidth, int64_t{width}));
    for (int32_t row = rowFrom; row < rowTo; ++row)
    {
        const uint8_t* line = image.pixels + static_cast<std::ptrdiff_t>(row) * width;
        for (int32_t column = columnFrom; column < columnTo; ++column)
            ++histogram[line[column]];
    }

    const double halfArea = (static_cast<double>(a1) + a8) / 2.0;
    // Starts with bin 2, so pixels of grey 0 and 1 do not count toward the areas.
    int64_t cumulative = 0;
    int32_t halfAreaBin = -1;
    int32_t fullAreaBin = -1;
    int32_t fallingBin = 0;
    int32_t peakValue = -1;
    int32_t peakBin = 0;
    bool peakFixed = false;
    int32_t secondRise = 0;
    int32_t valleyValue = std::numeric_limits<int32_t>::max();
    int32_t valleyBin = 0;
    int32_t highestAfterValley = 0;
    int32_t secondPeakValley = 0;
    int32_t previousSmoothed = (histogram[0] + histogram[1] + histogram[2]) / 3;
    // The three-bin mean needs a neighbour on both sides, hence the end at 254; the value for bin
    // 1 is computed above as the first one to compare with.
    for (int32_t bin = 2; bin <= 254; ++bin)
    {
        const int32_t smoothed = (histogram[bin - 1] + histogram[bin] + histogram[bin + 1]) / 3;
        cumulative += histogram[bin];
        const bool halfAreaHere = halfAreaBin < 0 && static_cast<double>(cumulative) > halfArea;
        // Until half the pupil area is reached, this follows the last bin at which the smoothed
        // count fell. It serves as the fallback when the chosen threshold takes in too many
        // pixels.
        if (halfAreaBin < 0 && !halfAreaHere && bin >= 3 && smoothed < previousSmoothed)
            fallingBin = bin;
        if (halfAreaHere)
            halfAreaBin = bin - 1;
        if (fullAreaBin < 0 && cumulative > a8)
            fullAreaBin = bin - 1;
        if (!peakFixed)
        {
            if (smoothed > peakValue)
            {
                peakValue = smoothed;
                peakBin = bin;
            }
            // The peak is final only when the count has fallen clearly and more pixels than a 1 mm
            // pupil holds have been passed, so that a small bump of very dark pixels does not end
            // the search.
            if (peakValue - smoothed > kPeakFall * peakValue && cumulative > a1)
                peakFixed = true;
        }
        else if (smoothed > peakValue && secondRise == 0)
        {
            // The first bin that rises above the dark peak again, which marks the brighter
            // surroundings.
            secondRise = bin;
        }
        else if (smoothed <= valleyValue)
        {
            valleyValue = smoothed;
            valleyBin = bin;
        }
        else if (smoothed > highestAfterValley)
        {
            // Each new maximum after the valley stores the valley known at that moment, so a
            // deeper dip beyond the highest later peak does not change the result.
            highestAfterValley = smoothed;
            secondPeakValley = valleyBin;
        }
        previousSmoothed = smoothed;
    }
    // The window holds no more than an 8 mm pupil's worth of pixels up to bin 254, so the area
    // limit cannot reject a threshold.
    if (fullAreaBin < 0)
        fullAreaBin = 255;
    int32_t threshold = 0;
    // Midway between the dark peak and the second rise if both exist, else the valley before the
    // second peak, else the bin where half the area is reached. A peak at 30 and a rise at 150
    // give 90. If none applies it stays 0, which tells the caller to keep its threshold.
    if (peakFixed && peakBin >= 1 && secondRise >= 1)
        threshold = (peakBin + secondRise) / 2;
    else if (secondPeakValley >= 1 && secondPeakValley <= 255)
        threshold = secondPeakValley;
    else if (halfAreaBin >= 1 && halfAreaBin <= 255)
        threshold = halfAreaBin;
    // Above this bin more pixels would count as dark than the largest pupil has, so the last
    // falling bin before the half area is taken instead.
    if (threshold > fullAreaBin && fallingBin >= 1)
        threshold = fallingBin;

    // On an image smaller than the tracking window the clamped position still names a pixel of the image.
    returnedX = std::clamp(returnedX, 0, width - 1);
    returnedY = std::clamp(returnedY, 0, height - 1);
    outX = static_cast<uint32_t>(returnedX);
    outY = static_cast<uint32_t>(returnedY);
    outThreshold = static_cast<uint32_t>(threshold);
    return true;
}

BlobRect CVdImageProc::GrowThresholdBlob(const uint8_t* pixels, int32_t row, int32_t column, int32_t width,
                                         int32_t height, int32_t limit)
{
    // The seed pixel is not tested for brightness; a dark one counts as a run of at least 1. Row
    // and column have to lie inside the image.
    int32_t smallestLeft = column;
    int32_t longestRun = 0;
    int32_t topRow = row;
    int32_t bottomRow = row;
    auto grow = [&](int32_t step)
    {
        int32_t r = row;
        int32_t c = column;
        for (;;)
        {
            const uint8_t* line = pixels + static_cast<std::ptrdiff_t>(r) * width;
            int32_t left = c;
            int32_t right = c;
            // Both loops stop at the limit, so a large bright area costs a bounded number of steps
            // per row.
            while (left > 0 && line[left - 1] >= kBrightLevel && c - left < limit)
                --left;
            while (right < width - 1 && line[right + 1] >= kBrightLevel && right - left + 1 < limit)
                ++right;
            smallestLeft = std::min(smallestLeft, left);
            longestRun = std::max(longestRun, right - left + 1);
            topRow = std::min(topRow, r);
            bottomRow = std::max(bottomRow, r);
            if (longestRun >= limit || bottomRow - topRow + 1 >= limit)
                return;
            // The next row is entered at the middle of this run, so the path follows a slanting
            // blob. Growth ends at the border or where the pixel there is not bright, even if
            // other pixels of that row are.
            c = (left + right) / 2;
            r += step;
            if (r < 0 || r >= height || pixels[static_cast<std::ptrdiff_t>(r) * width + c] < kBrightLevel)
                return;
        }
    };
    grow(1);
    // Grows upward from the seed row again, unless the blob is already too large to be a glint.
    if (longestRun < limit && bottomRow - topRow + 1 < limit)
        grow(-1);
    // The right bound is the smallest left plus the longest run, not the rightmost pixel: runs 10
    // to 14 and 12 to 18 give 10 and 17. Right and bottom are exclusive, so differences are sizes.
    return {smallestLeft, smallestLeft + longestRun, topRow, bottomRow + 1};
}
} // namespace VDNB2
