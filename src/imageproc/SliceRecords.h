#pragma once
// The records that both detectors find their regions with. Each line of a rectangular search area (a row in
// a row pass, a column in a column pass) is cut into runs between two threshold crossings, the slices; slices
// whose centres line up across consecutive lines are grouped into a blob; the blob is cut at gaps between its
// lines and reduced to a centre. Positions run along the lines, lines across them.
//
// The shared steps over these records (trimming, the neighbouring-bin search, the blob centre) are in
// SliceBlobs.h. The glint detector's bright-run slicer is in CRProc.h; the pupil detector's dark-run slicer,
// its curve grouping and its circle fit are members of CVdPupilProc, defined in PupilSlicer.cpp.
#include "imageproc/Candidate.h"
#include "imageproc/ProcACControl.h"
#include "imageproc/ScoreCriterion.h"
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace VDNB2
{
/// One slice: a run of one line between two threshold crossings.
struct SliceRecord
{
    double centre = 0.0;    ///< (start + end) / 2, pixels along the line
    double start = 0.0;     ///< sub-pixel position where the run begins
    double end = 0.0;       ///< sub-pixel position where the run ends
    double bin = 0.0;       ///< centre / the pass's bin width
    int32_t blobIndex = -1; ///< -1 while no blob holds the slice
    int32_t line = 0;       ///< row of a row pass, column of a column pass
    int32_t peak = 0;       ///< brightest grey level of the run (bright runs only)
};

/// The slices of one search area. The slice array is allocated once, at construction, and reused.
class SliceList
{
public:
    static constexpr int32_t kCapacity = 800;

    SliceList() : slices(std::make_unique<SliceRecord[]>(kCapacity)) {}
    SliceList(const SliceList&) = delete;
    SliceList& operator=(const SliceList&) = delete;
    SliceList(SliceList&&) = default;
    SliceList& operator=(SliceList&&) = default;
    ~SliceList() = default;

    std::span<SliceRecord> Slices() { return {slices.get(), static_cast<std::size_t>(sliceCount)}; }
    std::span<const SliceRecord> Slices() const { return {slices.get(), static_cast<std::size_t>(sliceCount)}; }

    int32_t centrePosition = 0; ///< the area's centre along the lines (x of a row pass)
    int32_t centreLine = 0;     ///< and across them (y of a row pass)
    int32_t sliceCount = 0;
    std::unique_ptr<SliceRecord[]> slices; ///< kCapacity records
    // The search area, both bounds inclusive.
    int32_t firstLine = 0;
    int32_t lastLine = 0;
    int32_t firstPosition = 0;
    int32_t lastPosition = 0;
    uint8_t areaSet = 0;    ///< set by the pupil detector whenever it sets the area
    int32_t blobCount = 0;  ///< blobs found by the last extraction on this list
    int32_t darkMedian = 0; ///< median grey level of the area's dark pixels (bright-run slicer, mode 1)
};

/// One slice inside a blob.
struct BlobEntry
{
    double centre = 0.0;
    double start = 0.0;
    double end = 0.0;
    int32_t sliceIndex = 0; ///< the slice's place in its list
    int32_t line = 0;
};

/// One blob: slices of consecutive lines whose centres line up.
struct SliceBlob
{
    static constexpr int32_t kCapacity = 140;
    static constexpr int32_t kCurveCount = 31;

    double centrePosition = 0.0; ///< mean of the entries' centres
    double centreLine = 0.0;     ///< line of the middle entry, or the fitted centre (pupil, edge correlation)
    int32_t entryCount = 0;
    /// For each direction curve the largest two-bin count it reached, and the curve chosen (pupil grouping).
    std::array<int32_t, kCurveCount> curveSums{};
    int32_t bestCurve = 0;
    int32_t peak = 0; ///< brightest peak of the blob's slices (glint grouping)
    // Circle fit of the pupil detector; centres and radius in millimetres.
    double fittedCentreAlong = 0.0;
    double fittedCentreAcross = 0.0;
    double fittedRadius = 0.0;
    double gapRatio = 0.0;
    double fillRatio = 0.0;
    int32_t centreCandidates = 0;
    int32_t radiusCount = 0;
    int32_t bestRadiusIndex = 0;
    std::array<BlobEntry, kCapacity> entries{};

    std::span<BlobEntry> Entries() { return {entries.data(), static_cast<std::size_t>(entryCount)}; }
    std::span<const BlobEntry> Entries() const { return {entries.data(), static_cast<std::size_t>(entryCount)}; }
};

/// The slicing parameters of one pass. Each detector keeps one for its row pass and one for its column pass;
/// the glint detector and the pupil detector each fill the fields they use.
struct SliceParams
{
    static constexpr int32_t kCurveCount = SliceBlob::kCurveCount;
    static constexpr int32_t kMaxCurveLines = 5000;

    enum Mode : int32_t
    {
        ContrastTest = 0, ///< bright runs: contrast test against the darkest neighbour, no dark histogram
        DarkMedian = 1,   ///< bright runs: no contrast test; dark histogram and dark median
    };

    // Glint detector.
    int32_t extentAlong = 0;  ///< pixels along a line (image width of a row pass)
    int32_t extentAcross = 0; ///< number of lines (image height of a row pass)
    int32_t mode = ContrastTest;
    int32_t glintSize = 0; ///< pixels
    int32_t binCount = 0;  ///< bins 0 to binCount - 1
    // Both detectors; lengths in pixels along the lines, gaps in lines.
    int32_t maxSliceLength = 0;
    int32_t maxLineGap = 0;
    int32_t minSliceLength = 0;
    int32_t minSlices = 1;   ///< fewest slices a list needs before blobs are sought, and fewest entries a blob keeps
    double binWidth = 1.0;   ///< pixels
    int32_t searchLines = 0; ///< the glint search area's extent across the lines
    int32_t searchPositions = 0; ///< and along them
    int32_t pixelStep = 1;       ///< bytes between neighbouring pixels of a line
    int32_t lineStride = 0;      ///< bytes between neighbouring lines

    // Pupil detector.
    int32_t lastBinIndex = 0; ///< bins 0 to lastBinIndex
    int32_t lineCount = 0;    ///< image height of a row pass, width of a column pass
    int32_t lineLength = 0;   ///< image width of a row pass, height of a column pass
    double pxPerMmAlong = 0.0;
    double mmPerPxAlong = 0.0;
    double pxPerMmAcross = 0.0;
    double mmPerPxAcross = 0.0;
    int32_t largestPupilDiameter = 0; ///< pixels along the lines
    int32_t timingFlag = 0;           ///< 0: the slicing of this pass is timed
    int32_t lineIncrement = 1;        ///< lines
    int32_t curveCount = kCurveCount;
    /// The direction curves, kMaxCurveLines values each: curve k's value on line i is the expected bin of a
    /// slice centre on that line. Empty until `AllocateCurves`.
    std::vector<double> curves;

    /// Allocates the direction curves (zeroed); only the pupil detector's passes have them.
    void AllocateCurves() { curves.assign(static_cast<std::size_t>(kCurveCount) * kMaxCurveLines, 0.0); }
    std::span<double> Curve(int32_t k)
    {
        return {curves.data() + static_cast<std::size_t>(k) * kMaxCurveLines, kMaxCurveLines};
    }
    std::span<const double> Curve(int32_t k) const
    {
        return {curves.data() + static_cast<std::size_t>(k) * kMaxCurveLines, kMaxCurveLines};
    }
};
} // namespace VDNB2
