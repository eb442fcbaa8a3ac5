#pragma once
// The glint detector: finds the two corneal reflections that the tracker's two lights leave next to one pupil
// candidate. A row pass slices a search area around the pupil for bright runs; each bright blob is checked by
// a small column pass; each glint is scored with three criteria and each pair of glints with three more; the
// best pair whose midpoint is not bright is taken. Sizes are settings in millimetres, turned into pixels at
// every frame.
//
// Only the device's processing thread uses a detector; nothing in it is locked.
#include "imageproc/SliceRecords.h"
#include "settings/ProcessingSettings.h"
#include <array>
#include <cstdint>
#include <memory>

namespace VDNB2
{
class CVdMetaImage;

class CVdCRProc : public CVdProcACControl
{
public:
    static constexpr int32_t kMaxCandidates = 24;
    static constexpr int32_t kMaxRowBlobs = 12;
    static constexpr int32_t kColumnBlobsPerRowBlob = 2;
    static constexpr int32_t kInitialHistogramBins = 2500;
    /// A pass that needs more bins than this (a bin width far below a pixel) is not run: no glint is found.
    static constexpr int32_t kMaxHistogramBins = 1 << 20;

    /// Zeroed candidates, criteria and passes, the lists, blobs and histogram, and the default settings.
    CVdCRProc();
    ~CVdCRProc() override;

    /// Arms the criteria and the fixed slicing fields; the per-eye processor calls it before a run.
    void Reset();
    /// Converts the millimetre settings with the current frame's size and pixel scale; nothing without a frame.
    void UpdatePixelScale();
    /// Looks for a glint pair around the pupil at (`pupil.x`, `pupil.y`). Afterwards `m_resultCount` is 2 and
    /// candidates 0 and 1 hold the pair in the order it was formed, or `m_resultCount` is 0.
    void FindGlintPair(const PupilCandidate& pupil);

    /// Bright-run slicing of the list's area: slices, slice count and, in dark-median mode, the dark median.
    void SliceArea(const SliceParams& pass, SliceList& list);
    /// One blob of number `blobNumber` from the slices no blob holds yet.
    void GroupSlices(const SliceParams& pass, SliceList& list, int32_t blobNumber, SliceBlob& blob);
    void TrimBlob(const SliceParams& pass, SliceList& list, SliceBlob& blob);
    /// Slices the list's area, then extracts up to `maxBlobs` blobs into `blobs`; sets the list's blob count.
    void FindBlobs(const SliceParams& pass, int32_t maxBlobs, SliceList& list, SliceBlob* blobs);

    /// The settings as the per-eye processor hands them over and reads them back.
    void SetSettings(const CRProcSettings& settings);
    CRProcSettings GetSettings() const;

    double m_referenceSpacing = 0.0; ///< pixels
    SliceParams m_rowPass;
    SliceParams m_columnPass;
    int32_t m_resultCount = 0;
    std::array<GlintCandidate, kMaxCandidates> m_candidates{};
    SliceList m_rowList;
    int32_t m_searchRowOffset = 0; ///< pixels below the pupil's row of the row-pass area's centre
    std::array<SliceList, kMaxRowBlobs> m_columnLists;
    std::unique_ptr<SliceBlob[]> m_rowBlobs;    ///< kMaxRowBlobs
    std::unique_ptr<SliceBlob[]> m_columnBlobs; ///< kColumnBlobsPerRowBlob for each row blob

    ScoreCriterion m_contrast;
    ScoreCriterion m_sgXYOffset;
    ScoreCriterion m_fillRatio;
    ScoreCriterion m_xDistance;
    ScoreCriterion m_yDistance;
    ScoreCriterion m_yOffset;

    /// The frame being processed, set by the processing thread before every frame; not owned.
    const CVdMetaImage* m_frame = nullptr;

    std::unique_ptr<int32_t[]> m_histogram;
    int32_t m_histogramCapacity = kInitialHistogramBins;

    // Settings; lengths in millimetres, the threshold a grey level.
    double m_CRProcXDistRefMM = 3.0;
    double m_CRProcContrast_Min = 1.6;
    double m_CRProcMaxSliceSizeMM = 1.5;
    double m_CRProcMaxVecGapMM = 1.0;
    double m_CRProcMinSliceSizeMM = 0.1;
    double m_CRProcFillRatio_Min = 0.05;
    double m_CRProcSGXYOffset_MaxMM = 1.0;
    double m_CRProcSGXYOffset_Weight = 0.5;
    double m_CRProcXDist_MaxMM = 5.0;
    double m_CRProcXDist_MinMM = 0.5;
    double m_CRProcXDist_Weight = 1.0;
    double m_CRProcYDist_Weight = 1.0;
    double m_CRProcThreshold0 = 175.0;
    double m_CRProcContrast_Weight = 1.0;
    double m_CRProcFillRatio_Weight = 0.5;
    double m_CRProcMaxSizeMM = 1.0;
    double m_CRProcMinSizeMM = 0.5;
    double m_CRProcXDPrSASizeXMM = 9.0;
    double m_CRProcXDPrSASizeYMM = 6.0;
    double m_CRProcSAXOffsetMM = 1.0;
    double m_CRProcQFactorMM = 0.2;
    double m_CRProcYDist_MaxMM = 1.0;
    double m_CRProcYDPrSASizeXMM = 3.0;
    double m_CRProcYDPrSASizeYMM = 3.0;
    double m_CRProcYOffset_Weight = 1.0;

private:
    /// False while the current geometry gives a pass that cannot be run (no frame, no usable bin width, or
    /// more bins than the histogram may hold).
    bool m_passesUsable = false;

    void SetRowPassArea(const PupilCandidate& pupil);
    void SetColumnPassArea(int32_t k);
    void ScoreGlints();
    void ChoosePair();
    bool MidpointIsDark(const GlintCandidate& first, const GlintCandidate& second) const;
    /// The pixel buffer of the frame and its size.
    const uint8_t* Pixels() const;
};
} // namespace VDNB2
