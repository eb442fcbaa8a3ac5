#pragma once
// The per-eye processor: finds one eye in one frame - the pupil with its centre and radius, the two corneal
// reflections (glints) of the tracker's two lights, and from them the pupil-to-glint vector. The two-eye
// pipeline owns two of them and tells each, per frame, where to search and which algorithm to run.
//
// Only the device's processing thread uses an eye processor; nothing in it is locked. The eye-distance and
// pupil-size limits are shared by every eye processor of the process (the last writer wins).
#include "imageproc/CRProc.h"
#include "imageproc/GlintPairFinder.h"
#include "imageproc/PupilProc.h"
#include "imageproc/SliceRecords.h"
#include "settings/ProcessingSettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace VDNB2
{
class CVdMetaImage;

/// Eye sides, in every eye processor and in the frame's eye blocks.
enum EyeSide : int32_t
{
    kLeftEye = 0,
    kRightEye = 1,
    kSideUndecided = 2,
};

/// States of an eye processor.
enum EyeState : int32_t
{
    kEyeNotTracked = 0,
    kEyeLost = 1, ///< tracked, but not found in its last run
    kEyeFound = 2,
};

/// Where the pupil detector looks.
enum SearchMode : int32_t
{
    kSearchNearLast = 0,        ///< near the eye's own last position
    kSearchNearPredicted = 1,   ///< near its last position or one predicted with a measured eye distance
    kSearchNearMeanPartner = 2, ///< near a position predicted with the mean eye distance
    kSearchWithoutPosition = 3, ///< image centre or band sweep
};

/// One pupil with a glint pair around it.
struct EyeCandidate
{
    PupilCandidate pupil;
    GlintCandidate firstGlint;
    GlintCandidate secondGlint;
};

/// Limits shared by all eye processors of the process, millimetres. Every constructor writes all five;
/// applying settings writes the two eye distances.
struct EyeLimits
{
    std::atomic<double> minEyeDistance{40.0};
    std::atomic<double> maxEyeDistance{85.0};
    std::atomic<double> meanEyeDistance{62.5};
    std::atomic<double> minPupilDiameter{1.0};
    std::atomic<double> maxPupilDiameter{8.0};
};
EyeLimits& SharedEyeLimits();

class CVdEyeProc
{
public:
    static constexpr int32_t kCandidateCapacity = 100;

    CVdEyeProc();
    ~CVdEyeProc();
    CVdEyeProc(const CVdEyeProc&) = delete;
    CVdEyeProc& operator=(const CVdEyeProc&) = delete;

    /// The EyeProc section into the eye and the shared eye-distance limits, the PupilProc and CRProc sections
    /// into the detectors; only sections marked present. Millimetre values take effect at the next
    /// UpdatePixelScale.
    void ApplySettings(const ProcessingSettings& settings);
    /// All three sections, marked present.
    void GetSettings(ProcessingSettings& settings) const;

    /// Starts a new run: resets the pupil detector (absolute thresholds, threshold cycle) and re-arms the
    /// glint detector's criteria and passes.
    void ResetForRun();
    /// Binds the eye and both detectors to the frame about to be processed (not owned; may be none).
    void SetFrame(const CVdMetaImage* frame);
    /// Converts the millimetre settings with the bound frame's pixel scale.
    void UpdatePixelScale();

    /// One run with the pupil-first algorithm.
    void ProcessFrame(int32_t bandTop, int32_t bandBottom, double measuredEyeDistance, double& eyeDistanceOut);
    /// One run with a glint-pair-first finder; versions other than 1 and 2 find nothing.
    void ProcessFrameGlintFirst(int32_t algorithmVersion, bool medianFilter);

    /// A pupil threshold halfway between the pupil's and the iris's median grey around the found pupil.
    int32_t AdaptivePupilThreshold() const;
    /// The side from the brightness of two strips one mean eye distance to either side of the pupil: the
    /// other eye is dark, the face beside an outer eye corner is skin.
    int32_t SideFromStrips(double pupilX, double pupilY) const;
    /// Sets the decided side from the strips around the current pupil.
    void DecideEyeSide();

    /// Asks the pupil detector for candidates at `threshold`, looks for a glint pair around each and, in a
    /// search without a position, pairs two eyes. False when no candidate has a glint pair.
    bool DetectPass(bool secondPass, int32_t threshold, double& eyeDistanceOut);
    /// Follows the dark pupil's boundary from (x, y) to measure its radius and correct its height. A failure
    /// leaves the radius at kFailedRadius.
    void TracePupilContour(int32_t x, int32_t y, int32_t threshold);
    bool WalkPupilEdge(int32_t maxPoints, int32_t x, int32_t y, int32_t threshold, int32_t xDirection,
                       int32_t yDirection, int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo, int32_t& points);

    /// The search rectangle of a glint-pair-first run for the current search mode and centre.
    void GlintFirstSearchRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;

    int32_t PupilThreshold() const { return m_pupilProc.m_pupilThreshold; }
    void SetPupilThreshold(int32_t threshold) { m_pupilProc.m_pupilThreshold = threshold; }
    int32_t ThresholdCycleIndex() const { return m_pupilProc.m_thresholdCycleIndex; }
    void SetThresholdCycleIndex(int32_t index) { m_pupilProc.m_thresholdCycleIndex = index; }

    static constexpr double kFailedRadius = -0.5; ///< mm; the frame's pupil diameter then reads -1.0

    // Side and search; the pipeline reads and writes them around every run.
    int32_t m_side = kLeftEye;
    int32_t m_decidedSide = kSideUndecided;
    bool m_sideDecided = false;
    int32_t m_searchMode = kSearchWithoutPosition;
    int32_t m_searchCentreX = 0;
    int32_t m_searchCentreY = 0;
    int32_t m_state = kEyeNotTracked;

    // The current result. Positions in pixels of the frame image.
    PupilCandidate m_pupil{};
    GlintCandidate m_firstGlint{};
    GlintCandidate m_secondGlint{};
    double m_glintMidX = 0.0;
    double m_glintMidY = 0.0;
    double m_glintSpacing = 0.0;
    double m_normalisedX = 0.0;
    double m_normalisedY = 0.0;
    /// The pupil record of the last run that found the eye.
    PupilCandidate m_previousPupil{};

    std::unique_ptr<EyeCandidate[]> m_candidates; ///< kCandidateCapacity
    int32_t m_candidateCount = 0;

    // Timers, milliseconds.
    bool m_firstRun = true;
    double m_lastFoundTime = 0.0;
    double m_leftLostStamp = 0.0;
    double m_rightLostStamp = 0.0;

    EyeProcSettings m_settings;

    // Pixel scale of the bound frame.
    double m_pixelsPerMmX = 0.0;
    double m_pixelsPerMmY = 0.0;
    double m_meanEyeDistancePx = 0.0; ///< offset of the side strips
    int32_t m_stripLength = 0;        ///< length of the side strips
    int32_t m_halfSearchWidth = 0;
    int32_t m_halfSearchHeight = 0;
    /// Run lengths, grey levels and areas of the glint-pair-first finders at this scale.
    GlintFinderScale m_glintScale;

    CVdPupilProc m_pupilProc;
    CVdCRProc m_crProc;

    /// The frame being processed; not owned.
    const CVdMetaImage* m_frame = nullptr;

private:
    void PredictOffset();
    bool RetryWithAbsoluteThreshold(double& eyeDistanceOut);
    void DeriveVectors();
    void MarkFound(double now);
    void MarkNotFound();
    void UpdateMotion();
    bool LostTimeoutPassed(double now) const;
    bool PairCandidates(double& eyeDistanceOut);
    bool RunGlintFirstFinder(int32_t algorithmVersion, bool medianFilter);

    // Contour of the last refinement; allocated once, on first use, for the largest pupil.
    std::vector<int32_t> m_contourX;
    std::vector<int32_t> m_contourY;
    int32_t m_contourCapacity = 0;
    bool m_contourFirstUse = true;
    int32_t m_contourAveraging = 0; ///< k: points averaged at each end of the contour
};
} // namespace VDNB2
