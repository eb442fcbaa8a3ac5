#pragma once
// The pupil detector: finds dark, round regions of an eye image. One run cuts every row of a search area into
// dark runs between a falling and a rising edge, groups the runs that line up along one of the direction
// curves, fits a circle to each group, checks each group with a small column pass around it and scores the
// pairs. It works in pixels and is configured in millimetres; the tables that turn one into the other follow
// the frame's pixel scale.
//
// Only the device's processing thread uses a detector; nothing in it is locked.
#include "imageproc/SliceRecords.h"
#include "settings/ProcessingSettings.h"
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace VDNB2
{
class CVdMetaImage;

class CVdPupilProc : public CVdProcACControl
{
public:
    static constexpr int32_t kMaxCandidates = 32;
    static constexpr int32_t kMaxRowBlobs = 16;
    static constexpr int32_t kColumnBlobsPerRowBlob = 2;
    static constexpr int32_t kMaxEdges = 5000;
    static constexpr int32_t kInitialHistogramBins = 4000;
    /// The histogram grows by doubling when a geometry needs more bins, but never past this.
    static constexpr int32_t kMaxHistogramBins = 4000 * 64;
    static constexpr int32_t kMaxRadii = 100;
    static constexpr int32_t kMinRadii = 3;
    static constexpr int32_t kAbsoluteThresholdCount = 8;

    /// Builds both passes with their curve tables, the histogram, the edge arrays, the radius table of the
    /// default settings, the zeroed candidates, lists and blobs; sets the fixed sizes and the defaults.
    CVdPupilProc();
    ~CVdPupilProc() override;
    CVdPupilProc(const CVdPupilProc&) = delete;
    CVdPupilProc& operator=(const CVdPupilProc&) = delete;

    /// Rebuilds the radius table, the absolute thresholds, the line increments and the criteria bounds from
    /// the settings. A radius step that would give fewer than 3 or more than 100 radii is logged and leaves
    /// the previous radius table and step in place.
    void Reset();
    /// Rebuilds both passes when the frame's size or scale differs from the last one seen; does nothing
    /// without a frame or with an unchanged geometry. A pass of more than 5000 lines cannot have its curves
    /// built: that is logged, and runs find no pupil until a usable geometry arrives.
    void UpdatePixelScale();
    /// Fills the pass's direction curves: curve k has the slope firstSlope + k x slopeStep. False (and
    /// logged) when the pass has more lines than a curve holds.
    bool BuildCurveTables(SliceParams& pass, double offset, double firstSlope, double slopeStep);

    /// One run at the threshold `m_threshold`: the candidate count and the candidates in falling order of
    /// score. `record` is the eye's pupil record, read for its predicted offset.
    void Detect(bool secondPass, int32_t state, int32_t searchMode, int32_t centreX, int32_t centreY,
                const PupilCandidate& record);
    /// Sets the row-pass list's area (always inside the image) and centre from the search mode.
    void SetSearchArea(bool secondPass, int32_t searchMode, int32_t centreX, int32_t centreY,
                       const PupilCandidate& record);
    /// The first line from `from` to `to` (direction 1) or from `to` back to `from` (direction -1), in steps of
    /// `increment`, that holds a pixel at or above `level` at positions `positionFrom` to `positionTo`; -1 when
    /// none does. Lines and positions outside the frame are not looked at.
    int32_t FindBrightLine(int32_t from, int32_t to, int32_t increment, int32_t lineStride, int32_t direction,
                           int32_t positionFrom, int32_t positionTo, int32_t pixelStep, int32_t level) const;

    // The dark-run slicer, the curve grouping, the trimming and the circle fit that a run calls.
    void ScanLineEdges(const SliceParams& pass, const SliceList& list, int32_t line);
    void SliceArea(const SliceParams& pass, SliceList& list);
    void GroupSlices(const SliceParams& pass, SliceList& list, int32_t blobNumber, SliceBlob& blob);
    void TrimBlob(const SliceParams& pass, SliceList& list, SliceBlob& blob);
    void FitCircle(const SliceParams& pass, SliceList& list, SliceBlob& blob, int32_t state, int32_t radiusIndex);
    void FindBlobs(const SliceParams& pass, int32_t maxBlobs, SliceList& list, SliceBlob* blobs, int32_t state,
                   int32_t radiusIndex);

    // Radius table (millimetres).
    double m_radiusStep = 0.3;
    int32_t m_radiusCount = 0;
    std::unique_ptr<double[]> m_radii;
    /// The found pupil's radius index; the per-eye processor writes it after a run.
    int32_t m_lastRadiusIndex = 2;

    // Timings of the last run, milliseconds.
    double m_rowPassTime = 0.0;
    double m_columnPassTime = 0.0;
    double m_slicingTime = 0.0;

    // Kept here for the per-eye processor.
    int32_t m_pupilThreshold = 0;
    int32_t m_thresholdCycleIndex = 2;
    std::array<int32_t, kAbsoluteThresholdCount> m_absoluteThresholds{};

    /// Grey level of the current run; the per-eye processor stores it before each run.
    int32_t m_threshold = 0;

    // Scoring criteria.
    ScoreCriterion m_sgCentreDistance;
    ScoreCriterion m_circleCentreDistance;
    ScoreCriterion m_fillRatio;
    ScoreCriterion m_sizeGate; ///< only its score is used
    ScoreCriterion m_radiusDifference;
    ScoreCriterion m_circleFill;
    ScoreCriterion m_circleGap;

    SliceParams m_rowPass;
    SliceParams m_columnPass;

    std::unique_ptr<int32_t[]> m_histogram;
    int32_t m_histogramCapacity = kInitialHistogramBins;

    // Edges of the line scanned last: positions and the largest grey level on their dark side.
    std::unique_ptr<double[]> m_fallingPositions;
    std::unique_ptr<double[]> m_fallingDarkMax;
    int32_t m_fallingCount = 0;
    std::unique_ptr<double[]> m_risingPositions;
    std::unique_ptr<double[]> m_risingDarkMax;
    int32_t m_risingCount = 0;

    int32_t m_candidateCount = 0;
    std::array<PupilCandidate, kMaxCandidates> m_candidates{};

    SliceList m_rowList;
    std::array<SliceList, kMaxRowBlobs> m_columnLists;
    std::unique_ptr<SliceBlob[]> m_rowBlobs;    ///< kMaxRowBlobs
    std::unique_ptr<SliceBlob[]> m_columnBlobs; ///< kColumnBlobsPerRowBlob for each row blob

    // Fixed sizes, millimetres.
    double m_minEyeDistance = 40.0;
    double m_maxEyeDistance = 85.0;
    double m_meanEyeDistance = 62.5;
    double m_minPupilDiameter = 1.0;
    double m_maxPupilDiameter = 8.0;
    double m_trackingWidth = 30.0;
    double m_trackingHeight = 30.0;
    double m_coastingWidth = 55.0;
    double m_coastingHeight = 50.0;
    double m_predictionHeight = 50.0;
    double m_refinementWidth = 12.0;
    double m_refinementHeight = 12.0;

    /// Rows of the band that a search without a position sweeps; stored before each pupil-first run.
    int32_t m_bandTop = 0;
    int32_t m_bandBottom = 0;

    int32_t m_yieldCount = 0;
    double m_lastYieldTime = 0.0;

    /// The frame being processed, set by the processing thread before every frame; not owned.
    const CVdMetaImage* m_frame = nullptr;

    double m_totalTime = 0.0;

    // Geometry of the last scale update.
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    double m_pixelsPerMmX = 0.0;
    double m_pixelsPerMmY = 0.0;
    double m_mmPerPixelX = 0.0;
    double m_mmPerPixelY = 0.0;
    /// False while the last geometry's passes could not be built; runs then find nothing.
    bool m_passesUsable = true;

    PupilProcSettings m_settings;

private:
    void FillPass(SliceParams& pass, int32_t lineCount, int32_t lineLength, double pxAlong, double mmAlong,
                  double pxAcross, double mmAcross, int32_t pixelStep, int32_t lineStride);
    void ColumnPass(int32_t state);
    void ScorePairs();
    double PairScore(const SliceBlob& row, const SliceBlob& column);
    /// Rows and columns of the band search, before the limits.
    void BandSearchBounds(int64_t& y0, int64_t& y1, int64_t& x0, int64_t& x1) const;
    /// A frame is set, its passes could be built and describe it, and its pixels fit its buffer.
    bool FrameUsable() const;
};
} // namespace VDNB2
