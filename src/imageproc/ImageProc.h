#pragma once
// The two-eye pipeline for frames that the library processes itself (file-camera frames). It owns one eye
// processor for each of two eyes, called eye A and eye B, and the eye-distance estimator. For every frame it
// decides where each eye processor searches, keeps the two eyes apart, tells the left from the right eye,
// keeps found rates over the last two seconds, measures a focus value, estimates the eye distances, fills the
// frame's two eye blocks and sets the frame's tracking point.
//
// Only the device's processing thread uses the pipeline; nothing in it is locked.
#include "imageproc/EyeDistanceEstimator.h"
#include "imageproc/EyeProc.h"
#include "imageproc/SliceRecords.h"
#include "settings/ProcessingSettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace VDNB2
{
class CVdMetaImage;

/// Class-wide tuning switches of the image processing. They have fixed values, set when the library loads and
/// again whenever a processing thread starts; the behaviour of the pipeline is the one with these values.
struct ImageProcStatics
{
    std::atomic<bool> focusMeasure{true};
    std::atomic<bool> contourRefinement{true};
    std::atomic<bool> lostTimers{true};
    std::atomic<bool> searchFillHistory{true};
};
ImageProcStatics& ImageProcSwitches();
/// Gives the tuning switches their fixed values.
void InitImageProcessingStatics();

/// The bright blob around one pixel: right and bottom lie one past the blob.
struct BlobRect
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

class CVdImageProc : public CVdProcACControl
{
public:
    static constexpr int32_t kFoundRingLength = 500;
    static constexpr int32_t kFocusRingLength = 40;
    static constexpr double kUnsetDistance = 1000.0;

    CVdImageProc();
    ~CVdImageProc() override;
    CVdImageProc(const CVdImageProc&) = delete;
    CVdImageProc& operator=(const CVdImageProc&) = delete;

    /// Takes the pipeline options and hands the very same processing block to both eyes. False, and nothing
    /// changes, when the settings are not marked present.
    bool SetSettings(const ImageProcSettings& settings);
    /// The options and the eyes' processing block, marked present: the defaults of a new device.
    ImageProcSettings GetSettings() const;

    /// Binds the frame about to be processed (not owned): the pipeline, the frame's direction values and both
    /// eyes with their detectors, whose pixel scale follows it.
    void BindFrame(CVdMetaImage* frame);
    /// True when the bound frame's size differs from the size at the last reset.
    bool FrameSizeChanged() const;
    /// Starts a new run on the bound frame's geometry; the rings, the tracking flag and the measured eye
    /// distance stay.
    void Reset();
    /// Processes the bound frame. Never fails: an eye that cannot be found is left without the found flag.
    void Process();

    /// Searches the whole frame for the row pattern glint - pupil - glint. True when some pattern was found;
    /// x, y and the pupil threshold are written only then.
    bool FindEyePair(uint32_t& x, uint32_t& y, uint32_t& threshold) const;
    /// The rectangle of the bright blob (grey 240 or more) that holds the bright pixel at (row, column) of an
    /// image of `width` x `height` stored row after row. The growth stops once the blob is `limit` pixels
    /// wide or high: the search only asks whether a blob stays smaller, and a large bright area then costs no
    /// more than a small one.
    static BlobRect GrowThresholdBlob(const uint8_t* pixels, int32_t row, int32_t column, int32_t width, int32_t height,
                                      int32_t limit = std::numeric_limits<int32_t>::max());

    CVdEyeProc& EyeA() { return *m_eyes[0]; }
    CVdEyeProc& EyeB() { return *m_eyes[1]; }
    const CVdEyeProc& EyeA() const { return *m_eyes[0]; }
    const CVdEyeProc& EyeB() const { return *m_eyes[1]; }

    // Settings.
    int32_t m_algorithmVersion = 0;
    bool m_medianFilter = false;
    int32_t m_eyesToUse = 2;
    double m_eyeRadiusLeft = 0.76875744; ///< cm
    double m_eyeRadiusRight = 0.76875744;
    int32_t m_pbXDirection = -1;
    int32_t m_pbYDirection = -1;
    /// Options that are kept and handed back but do not steer the processing.
    ImageProcSettings m_passiveOptions;

    // Fixed values.
    double m_minEyeDistanceMM = 40.0; ///< two pupils closer than this horizontally are one eye
    double m_maxEyeDistanceMM = 85.0;
    double m_meanEyeDistanceMM = 62.5;
    int32_t m_thresholdCycleLength = 8;
    double m_retryInterval = 1000.0; ///< ms
    double m_bandHeightMM = 50.0;
    double m_focusWindowMM = 3.0;
    double m_foundRatePeriod = 2000.0; ///< ms

    // Per-run state.
    CVdMetaImage* m_frame = nullptr;
    double m_minEyeDistancePx = 0.0;
    double m_meanEyeDistancePx = 0.0;
    int32_t m_resetWidth = 0;
    int32_t m_resetHeight = 0;
    bool m_resetDone = false;
    double m_measuredEyeDistance = 0.0; ///< pixels; 0 while none is known
    double m_eyeDistanceOutput = 0.0;
    bool m_otherSide = false;
    double m_lastRetryTime = 0.0;
    double m_bandPosition = 0.0; ///< mm, top of the band
    bool m_bandHalfStep = false;
    int32_t m_bandTop = 0;
    int32_t m_bandBottom = 0;

    std::unique_ptr<int32_t[]> m_leftFound;  ///< kFoundRingLength
    std::unique_ptr<int32_t[]> m_rightFound; ///< kFoundRingLength
    std::unique_ptr<double[]> m_foundTimes;  ///< kFoundRingLength
    int32_t m_foundIndex = -1;
    double m_leftFoundRate = 0.0;
    double m_rightFoundRate = 0.0;

    std::unique_ptr<int32_t[]> m_leftSharpness;  ///< kFocusRingLength
    std::unique_ptr<int32_t[]> m_rightSharpness; ///< kFocusRingLength
    int32_t m_focusIndex = 0;
    double m_leftFocus = 0.0;
    double m_rightFocus = 0.0;
    double m_frameFocus = 0.0;

    double m_leftDistance = kUnsetDistance;
    double m_rightDistance = kUnsetDistance;
    double m_weightedDistance = kUnsetDistance;

    bool m_tracking = false;
    int32_t m_halfPupilDistance = -1;

private:
    void RunEye(CVdEyeProc& eye);
    void TrackBoth(int32_t stateA, int32_t stateB);
    void TrackOne(CVdEyeProc& tracked, CVdEyeProc& partner);
    void SearchWithoutEyes();
    void AdvanceBandSweep();
    void MeasureFocus();
    void UpdateFoundRates();
    void WeighDistances(double& leftWeight, double& rightWeight);
    void AdvanceThresholdCycles();
    void AssignSides();
    void WriteEyeBlocks();
    void UpdateTrackingPoint(double leftWeight, double rightWeight);
    void EstimateDistances();

    std::array<std::unique_ptr<CVdEyeProc>, 2> m_eyes;
    EyeDistanceEstimator m_estimator;
};
} // namespace VDNB2
