/*
 * Searches a grey image around a pupil candidate for two bright spots that fit together as a pair.
 * A pass along the image rows cuts bright runs into slices and groups them into blobs; a second
 * pass along the columns repeats this around each row blob. Each row blob is then scored with its
 * own column blobs, and the best-scoring pair of the resulting candidates ends up in the first two
 * candidate slots, with a result count of 2, or 0 without a pair. Reset and UpdatePixelScale must
 * have turned the settings into limits, weights and pixel lengths before FindGlintPair runs.
 */
#include "imageproc/CRProc.h"
#include "camera/MetaImage.h"
#include "imageproc/ImageRounding.h"
#include "imageproc/RowScan.h"
#include "imageproc/SliceBlobs.h"
#include <algorithm>
#include <cmath>

namespace VDNB2
{
namespace
{
constexpr int32_t kGreyLevels = 256;
constexpr double kBrightestLevel = 255.0;

/// An int64 bound brought into the int32 range.
int32_t Narrow(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

/// A search area of `extent` lines or positions centred on `centre`, cut at 0 and at `limit`: first and last.
void CentredRange(int64_t centre, int32_t extent, int32_t limit, int32_t& first, int32_t& last)
{
    // The window is cut at the borders, not shifted: centre 5, extent 20 and limit 640 begin at -5
    // and give 0 to 14. A centre far outside gives last below first, which the scan loops take as
    // an empty area.
    const int64_t begin = centre - extent / 2;
    first = Narrow(std::max<int64_t>(0, begin));
    last = Narrow(std::min<int64_t>(begin + extent, limit) - 1);
}

/// The lowest grey level above `threshold`: 256 when no grey level is (or the threshold is not a number).
int32_t LowestLevelAbove(double threshold)
{
    // Written as a negation so that a NaN threshold also ends here. Otherwise the result matches
    // the test "level > threshold" for whole levels: 99.5 gives 100, and 100.0 gives 101.
    if (!(threshold < 255.0))
    {
        return 256;
    }
    if (threshold < 0.0)
    {
        return 0;
    }
    return static_cast<int32_t>(std::floor(threshold)) + 1;
}

/// Rows use bins of at least one pixel, columns of at most one; a width that is not a number becomes 1.
double RowBinWidth(double width)
{
    return width > 1.0 ? width : 1.0;
}

// A zero or negative width passes through unchanged and is refused by BinsFor.
double ColumnBinWidth(double width)
{
    return width < 1.0 ? width : 1.0;
}

/// The bin count of a pass of `extent` pixels; false when the bin width gives no usable pass.
bool BinsFor(int32_t extent, double binWidth, int32_t& binCount)
{
    if (!(binWidth > 0.0) || !std::isfinite(binWidth))
    {
        return false;
    }
    // For example, 640 pixels in bins of 1.5 need 427 bins. The limit is checked before the cast,
    // because a tiny width can give a quotient that no int32 holds.
    const double bins = std::ceil(extent / binWidth);
    if (!(bins <= CVdCRProc::kMaxHistogramBins))
    {
        return false;
    }
    binCount = static_cast<int32_t>(bins);
    return true;
}
} // namespace

// The column blobs form one flat array with a section of kColumnBlobsPerRowBlob for each row blob,
// so the blobs of row blob k start at k * kColumnBlobsPerRowBlob. Only the steps of 1 are fixed
// here; the other step of each pass is the image width and comes from UpdatePixelScale.
CVdCRProc::CVdCRProc()
    : m_rowBlobs(std::make_unique<SliceBlob[]>(kMaxRowBlobs)),
      m_columnBlobs(std::make_unique<SliceBlob[]>(std::size_t{kMaxRowBlobs} * kColumnBlobsPerRowBlob)),
      m_histogram(std::make_unique<int32_t[]>(kInitialHistogramBins))
{
    m_rowPass.pixelStep = 1;
    m_columnPass.lineStride = 1;
    m_columnPass.mode = SliceParams::DarkMedian;
}

CVdCRProc::~CVdCRProc() = default;

// Loads the criteria with the weights and with those limits that do not depend on the image scale.
// Limits in pixels come from UpdatePixelScale, so changed settings reach the criteria in full only
// after both calls.
void CVdCRProc::Reset()
{
    m_contrast.Arm(m_CRProcContrast_Min, kBrightestLevel, m_CRProcContrast_Weight);
    m_sgXYOffset.minimum = 0.0;
    m_sgXYOffset.weight = m_CRProcSGXYOffset_Weight;
    m_fillRatio.Arm(m_CRProcFillRatio_Min, 1.0, m_CRProcFillRatio_Weight);
    m_xDistance.weight = m_CRProcXDist_Weight;
    m_yDistance.minimum = 0.0;
    m_yDistance.weight = m_CRProcYDist_Weight;
    m_yOffset.Arm(0.0, 1.0, m_CRProcYOffset_Weight);
    m_rowPass.mode = SliceParams::ContrastTest;
    m_rowPass.pixelStep = 1;
    m_columnPass.mode = SliceParams::DarkMedian;
    m_columnPass.lineStride = 1;
}

// Converts the millimetre settings into pixels for the current frame. Call it again after a change
// of the settings, the frame size or the pixels per millimetre: FindGlintPair compares only the
// width and height with what was prepared here.
void CVdCRProc::UpdatePixelScale()
{
    if (m_frame == nullptr)
    {
        return;
    }
    const CVdMetaImage& frame = *m_frame;
    const double pxX = frame.m_pixelsPerMmX;
    const double pxY = frame.m_pixelsPerMmY;
    const int32_t width = frame.m_width;
    const int32_t height = frame.m_height;

    const auto fillLengths = [this](SliceParams& pass, double px)
    {
        pass.glintSize = RoundToInt(px * m_CRProcMaxSizeMM);
        pass.maxSliceLength = RoundToInt(px * m_CRProcMaxSliceSizeMM);
        pass.maxLineGap = RoundToInt(px * m_CRProcMaxVecGapMM);
        pass.minSliceLength = RoundToInt(px * m_CRProcMinSliceSizeMM);
        const int32_t minSlices = RoundToInt(px * m_CRProcFillRatio_Min * m_CRProcMinSizeMM);
        // At 20 pixels per mm, a minimum fill of 0.5 and a minimum size of 0.3 mm, a blob needs 3
        // slices. The floor of 1 keeps empty blobs out of FindBlobs, which reads an entry of each
        // blob it accepts.
        pass.minSlices = minSlices > 0 ? minSlices : 1;
    };

    m_rowPass.extentAlong = width;
    m_rowPass.extentAcross = height;
    m_rowPass.binWidth = RowBinWidth(pxX * m_CRProcQFactorMM);
    fillLengths(m_rowPass, pxX);
    m_rowPass.searchLines = RoundToInt(pxY * m_CRProcXDPrSASizeYMM);
    m_rowPass.searchPositions = RoundToInt(pxX * m_CRProcXDPrSASizeXMM);
    m_rowPass.lineStride = width;

    // The same scan with the axes swapped: a line is an image column, starting at pixel number
    // `line`, and one position further along it is one image row, or `width` pixels, further in
    // memory.
    m_columnPass.extentAlong = height;
    m_columnPass.extentAcross = width;
    m_columnPass.binWidth = ColumnBinWidth(pxY * m_CRProcQFactorMM);
    fillLengths(m_columnPass, pxY);
    m_columnPass.searchLines = RoundToInt(pxX * m_CRProcYDPrSASizeXMM);
    m_columnPass.searchPositions = RoundToInt(pxY * m_CRProcYDPrSASizeYMM);
    m_columnPass.pixelStep = width;

    // When either pass has no usable bins, the flag stays false and FindGlintPair returns before
    // any scan.
    m_passesUsable = width > 0 && height > 0 && BinsFor(width, m_rowPass.binWidth, m_rowPass.binCount) &&
                     BinsFor(height, m_columnPass.binWidth, m_columnPass.binCount);
    if (m_passesUsable)
    {
        const int32_t needed = std::max(m_rowPass.binCount, m_columnPass.binCount);
        // The histogram only grows. The capacity is updated after the allocation, so it still
        // describes the old buffer if the allocation throws.
        if (needed > m_histogramCapacity)
        {
            m_histogram = std::make_unique<int32_t[]>(static_cast<std::size_t>(needed));
            m_histogramCapacity = needed;
        }
    }

    m_referenceSpacing = m_CRProcXDistRefMM * pxX;
    m_sgXYOffset.maximum = pxY * m_CRProcSGXYOffset_MaxMM;
    m_xDistance.minimum = pxX * m_CRProcXDist_MinMM;
    m_xDistance.maximum = pxX * m_CRProcXDist_MaxMM;
    m_yDistance.maximum = pxY * m_CRProcYDist_MaxMM;
    // Despite the X in the setting's name, SetRowPassArea adds this offset to the pupil's row,
    // hence the vertical scale.
    m_searchRowOffset = RoundToInt(pxY * m_CRProcSAXOffsetMM);
}

// Collects the bright runs of the list's area as slices, line by line. A run counts only if it
// both rises above the threshold and falls back to it inside the area; its ends are interpolated
// between pixels. Depending on the mode, a run must also stand out from its surroundings, or the
// median of the dark pixels is gathered on the way.
void CVdCRProc::SliceArea(const SliceParams& pass, SliceList& list)
{
    list.sliceCount = 0;
    if (m_frame == nullptr)
    {
        return;
    }
    const uint8_t* pixels = Pixels();
    const double threshold = m_CRProcThreshold0;
    const bool darkMedian = pass.mode == SliceParams::DarkMedian;
    std::array<int64_t, kGreyLevels> darkHistogram{};
    int64_t darkCount = 0;

    // The area is kept inside the pass's image whatever the caller set.
    const int32_t firstLine = std::max(list.firstLine, 0);
    const int32_t lastLine = std::min(list.lastLine, pass.extentAcross - 1);
    const int32_t firstPosition = std::max(list.firstPosition, 0);
    const int32_t lastPosition = std::min(list.lastPosition, pass.extentAlong - 1);
    const auto step = static_cast<std::ptrdiff_t>(pass.pixelStep);
    // Without the dark histogram the dark pixels before a run need not be visited one by one.
    const bool skipDark = !darkMedian && step == 1;
    // Equivalent to the comparison with the threshold itself, since pixels are whole levels; the
    // fast search and the crossing test below must agree on what is bright.
    const int32_t brightLevel = LowestLevelAbove(threshold);

    int32_t stored = 0;
    for (int32_t line = firstLine; line <= lastLine && stored < SliceList::kCapacity; ++line)
    {
        const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(line) * pass.lineStride;
        const auto at = [row, step](int32_t p) { return static_cast<int32_t>(row[p * step]); };
        // The crossing test needs the pixel before, so the first position serves only as a left
        // neighbour. A run already bright there has no rising crossing and yields no slice.
        int32_t p = firstPosition + 1;
        while (p <= lastPosition)
        {
            // A rising crossing starts a run.
            int32_t v = 0;
            int32_t u = 0;
            for (; p <= lastPosition; ++p)
            {
                if (skipDark)
                {
                    // Jumps to the next bright pixel. If its left neighbour is bright too, as in a
                    // run cut by the area's start, the crossing test fails and the loop moves on.
                    p = FindAtOrAbove(row, p, lastPosition, brightLevel);
                    if (p > lastPosition)
                    {
                        break;
                    }
                }
                v = at(p);
                u = at(p - 1);
                if (v > threshold && u <= threshold)
                {
                    break;
                }
                // The dark pixel that ended a run is counted as well, because the search resumes
                // on it.
                if (darkMedian && v <= threshold)
                {
                    ++darkHistogram[static_cast<std::size_t>(v)];
                    ++darkCount;
                }
            }
            if (p > lastPosition)
            {
                break;
            }
            // Linear interpolation of where the threshold is met. With threshold 100, 90 at
            // position 9 and 130 at position 10, the start is 9 + 10/40 = 9.25. The divisor is
            // above zero because u is at most the threshold and v is above it.
            const double start = (p - 1) + (threshold - u) / (v - u);
            int32_t peak = 0;
            for (; p <= lastPosition && at(p) > threshold; ++p)
            {
                peak = std::max(peak, at(p));
            }
            if (p > lastPosition)
            {
                break; // still bright at the area's end: not a slice
            }
            const int32_t w = at(p);
            u = at(p - 1);
            // The divisor is negative here, never zero: u is still above the threshold and w is
            // not. With 130 at position 14 and 90 at 15, the end is 14 + 30/40 = 14.75.
            const double end = (p - 1) + (threshold - u) / (w - u);
            // The length runs from the rounded start to the first dark pixel: a start of 9.25 and
            // p = 15 give 6. Both length limits are inclusive.
            const double length = static_cast<double>(p) - RoundToInt(start);
            if (length > pass.maxSliceLength || length < pass.minSliceLength)
            {
                continue;
            }
            if (pass.mode == SliceParams::ContrastTest)
            {
                const int32_t s = RoundToInt(start);
                const int32_t e = RoundToInt(end);
                // The darkest pixel within reach on either side, clipped to the area, stands for
                // the background. Starting at 255 means that without any neighbour the ratio is at
                // most 1.
                int32_t dark = 255;
                const int64_t leftFrom = std::max<int64_t>(firstPosition + 1, int64_t{s} - 1 - pass.maxSliceLength);
                for (int64_t q = leftFrom; q <= s - 1; ++q)
                {
                    dark = std::min(dark, at(static_cast<int32_t>(q)));
                }
                const int64_t rightTo = std::min<int64_t>(int64_t{e} + 1 + pass.maxSliceLength, lastPosition - 1);
                for (int64_t q = int64_t{e} + 1; q <= rightTo; ++q)
                {
                    dark = std::min(dark, at(static_cast<int32_t>(q)));
                }
                // A peak of 200 over a dark 40 gives 5 and passes a minimum of 4; over 60 it gives
                // 3.33 and is dropped. A background of 0 passes without a division.
                if (dark != 0 && m_CRProcContrast_Min > static_cast<double>(peak) / dark)
                {
                    continue;
                }
            }
            const double centre = (start + end) / 2;
            // The -1 marks the slice as belonging to no blob; GroupSlices takes only such slices.
            // The bin is the centre in bin widths: a centre of 12 with bins of 1.5 gives 8.
            list.slices[static_cast<std::size_t>(stored)] = {centre, start, end, centre / pass.binWidth,
                                                             -1,     line,  peak};
            // A full list ends this line here and the remaining lines through the outer loop's
            // condition.
            if (++stored == SliceList::kCapacity)
            {
                break;
            }
        }
    }
    list.sliceCount = stored;

    if (darkMedian)
    {
        // The median is the first level at which the running count reaches half: for 10, 20, 20
        // and 30 half is 2, reached at 20. Without dark pixels it is 0, which ScoreGlints handles
        // separately.
        const int64_t half = darkCount / 2;
        int64_t sum = 0;
        int32_t median = 0;
        for (int32_t g = 0; g < kGreyLevels; ++g)
        {
            sum += darkHistogram[static_cast<std::size_t>(g)];
            if (sum >= half)
            {
                median = g;
                break;
            }
        }
        list.darkMedian = median;
    }
}

// Builds one blob from the free slices whose centres fall into the chosen pair of neighbouring
// bins. Two bins are needed because centres of one spot can straddle a border: 11.4 rounds to bin
// 11 and 11.6 to bin 12. The slices are visited in the order SliceArea stored them, so the entries
// stay sorted by line.
void CVdCRProc::GroupSlices(const SliceParams& pass, SliceList& list, int32_t blobNumber, SliceBlob& blob)
{
    const int32_t binCount = std::min(pass.binCount, m_histogramCapacity);
    int32_t bestSum = 0;
    const int32_t best = BestPairOfFreeSlices(
        list, m_histogram.get(), binCount, [](const SliceRecord& slice) { return RoundToInt(slice.bin); }, bestSum);

    int32_t count = 0;
    int32_t peak = 0;
    for (int32_t i = 0; i < list.sliceCount; ++i)
    {
        SliceRecord& slice = list.slices[static_cast<std::size_t>(i)];
        if (slice.blobIndex != -1)
        {
            continue;
        }
        const int32_t bin = RoundToInt(slice.bin);
        if (bin != best && bin != best + 1)
        {
            continue;
        }
        if (count == SliceBlob::kCapacity)
        {
            break; // a full blob leaves the remaining slices to the next one
        }
        // Claims the slice, so that the next blob of the same list cannot take it again.
        slice.blobIndex = blobNumber;
        blob.entries[static_cast<std::size_t>(count)] = {slice.centre, slice.start, slice.end, i, slice.line};
        peak = std::max(peak, slice.peak);
        ++count;
    }
    blob.entryCount = count;
    blob.peak = peak;
}

void CVdCRProc::TrimBlob(const SliceParams& pass, SliceList& list, SliceBlob& blob)
{
    TrimBlobAtGaps(pass, list, blob, kReleasableEntries);
}

// Slices the list's area and then groups blobs one after another until the maximum is reached or a
// group is too small. Only the first `blobCount` blobs are valid afterwards; the slot of a
// rejected group may hold leftovers.
void CVdCRProc::FindBlobs(const SliceParams& pass, int32_t maxBlobs, SliceList& list, SliceBlob* blobs)
{
    SliceArea(pass, list);
    int32_t completed = 0;
    if (list.sliceCount >= pass.minSlices)
    {
        for (; completed < maxBlobs; ++completed)
        {
            SliceBlob& blob = blobs[completed];
            GroupSlices(pass, list, completed, blob);
            if (blob.entryCount < pass.minSlices)
            {
                break;
            }
            TrimBlob(pass, list, blob);
            // Checked again because trimming can take entries away.
            if (blob.entryCount < pass.minSlices)
            {
                break;
            }
            blob.centrePosition = MeanEntryCentre(blob);
            // The entries are in line order, so the middle one gives the blob's line: index 2 of 4
            // or 5 entries.
            blob.centreLine = blob.entries[static_cast<std::size_t>(blob.entryCount / 2)].line;
        }
    }
    list.blobCount = completed;
}

// Runs the whole search for one pupil candidate. The count is cleared first, so every early return
// reports no glints instead of those of an earlier frame.
void CVdCRProc::FindGlintPair(const PupilCandidate& pupil)
{
    m_resultCount = 0;
    // The frame must have the size the passes were prepared for and hold enough pixels for it,
    // since the scans index with those sizes. The product is taken in 64 bits so that it cannot
    // overflow.
    if (!m_passesUsable || m_frame == nullptr || m_frame->m_width != m_rowPass.extentAlong ||
        m_frame->m_height != m_rowPass.extentAcross || Pixels() == nullptr ||
        int64_t{m_frame->m_width} * m_frame->m_height > m_frame->m_pixelCount)
    {
        return;
    }
    SetRowPassArea(pupil);
    FindBlobs(m_rowPass, kMaxRowBlobs, m_rowList, m_rowBlobs.get());
    if (m_rowList.blobCount == 0)
    {
        return;
    }
    // Each row blob has its own column list and blob section, because ScoreGlints reads them all
    // after the loop.
    for (int32_t k = 0; k < m_rowList.blobCount; ++k)
    {
        SetColumnPassArea(k);
        FindBlobs(m_columnPass, kColumnBlobsPerRowBlob, m_columnLists[static_cast<std::size_t>(k)],
                  m_columnBlobs.get() + static_cast<std::ptrdiff_t>(k) * kColumnBlobsPerRowBlob);
    }
    ScoreGlints();
    ChoosePair();
}

void CVdCRProc::SetRowPassArea(const PupilCandidate& pupil)
{
    const int64_t cx = RoundToInt(pupil.x);
    // Summed in 64 bits, as a far-off pupil plus the offset could leave the int32 range.
    const int64_t cy = int64_t{RoundToInt(pupil.y)} + m_searchRowOffset;
    m_rowList.centrePosition = Narrow(cx);
    // The centre is kept uncut even where the area is cut at the image border; ChoosePair measures
    // the pair's height against it.
    m_rowList.centreLine = Narrow(cy);
    CentredRange(cy, m_rowPass.searchLines, m_rowPass.extentAcross, m_rowList.firstLine, m_rowList.lastLine);
    CentredRange(cx, m_rowPass.searchPositions, m_rowPass.extentAlong, m_rowList.firstPosition, m_rowList.lastPosition);
}

void CVdCRProc::SetColumnPassArea(int32_t k)
{
    const SliceBlob& blob = m_rowBlobs[static_cast<std::size_t>(k)];
    const int32_t x = TruncToInt(blob.centrePosition);
    const int32_t y = TruncToInt(blob.centreLine);
    SliceList& list = m_columnLists[static_cast<std::size_t>(k)];
    // The axes swap between the passes: the row blob's line becomes a position along the column,
    // and its position becomes the column to centre on.
    list.centrePosition = y;
    list.centreLine = x;
    CentredRange(x, m_columnPass.searchLines, m_columnPass.extentAcross, list.firstLine, list.lastLine);
    CentredRange(y, m_columnPass.searchPositions, m_columnPass.extentAlong, list.firstPosition, list.lastPosition);
}

// Turns each row blob combined with one of its own column blobs into a candidate, rated by
// contrast, agreement of the two passes and fill. The three scores are multiplied, so a single
// zero discards the combination.
void CVdCRProc::ScoreGlints()
{
    const auto fill = [](int32_t entries, int32_t size)
    {
        return size == 0 ? 1.0 : static_cast<double>(entries) / size; // any blob fills a glint of no size
    };
    int32_t count = 0;
    for (int32_t k = 0; k < m_rowList.blobCount; ++k)
    {
        const SliceBlob& row = m_rowBlobs[static_cast<std::size_t>(k)];
        const SliceList& columnList = m_columnLists[static_cast<std::size_t>(k)];
        for (int32_t m = 0; m < columnList.blobCount; ++m)
        {
            const SliceBlob& column =
                m_columnBlobs[static_cast<std::size_t>(k) * kColumnBlobsPerRowBlob + static_cast<std::size_t>(m)];

            // A dark median of 0 would divide by zero; the peak itself then serves as the
            // contrast, as if the median were 1.
            const double contrast = columnList.darkMedian == 0
                                        ? static_cast<double>(column.peak)
                                        : static_cast<double>(column.peak) / columnList.darkMedian;
            // Maps the contrast to a range from 0 up to just below 1: a contrast of 4 gives 0.75,
            // and anything up to 1 gives 0.
            double contrastNormalised = contrast == 0.0 ? 0.0 : 1.0 - 1.0 / contrast;
            if (contrastNormalised < 0.0)
            {
                contrastNormalised = 0.0;
            }
            m_contrast.Evaluate(contrast, contrastNormalised, contrast);

            // Both values are image rows, one found by each pass, so their distance shows whether
            // the passes saw the same spot.
            const double offset = std::fabs(row.centreLine - column.centrePosition);
            m_sgXYOffset.Evaluate(offset, Closeness(offset, m_columnPass.glintSize), offset);

            // With a glint size of 10 in both passes, 8 row entries and 5 column entries give 0.8
            // * 0.5 = 0.4. Blobs larger than the glint size are capped at 1.
            const double ratio = std::min(1.0, fill(column.entryCount, m_columnPass.glintSize) *
                                                   fill(row.entryCount, m_rowPass.glintSize));
            m_fillRatio.Evaluate(ratio, ratio, ratio);

            const double score = m_fillRatio.score * m_sgXYOffset.score * m_contrast.score;
            if (score == 0.0)
            {
                continue;
            }
            GlintCandidate candidate;
            candidate.rowEntries = row.entryCount;
            candidate.columnEntries = column.entryCount;
            // Each coordinate comes from the pass that ran along it, where the slice ends were
            // interpolated between pixels.
            candidate.x = row.centrePosition;
            candidate.y = column.centrePosition;
            candidate.score = score;
            count = InsertByScore(std::span<GlintCandidate>(m_candidates), count, candidate);
        }
    }
    m_resultCount = count;
}

// Rates every ordered pair of candidates by spacing, height difference, closeness to the search
// centre and their own scores, and moves the best pair to slots 0 and 1. Without a pair scoring
// above zero the result count stays 0.
void CVdCRProc::ChoosePair()
{
    const int32_t count = m_resultCount;
    m_resultCount = 0;
    const double centreRow = m_rowList.centreLine;
    const double areaHeight = static_cast<double>(m_rowList.lastLine) - m_rowList.firstLine;
    const double yScale = m_frame->m_pixelsPerMmY * m_CRProcYDist_MaxMM;
    double bestScore = 0.0;
    int32_t bestFirst = -1;
    int32_t bestSecond = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        const GlintCandidate& a = m_candidates[static_cast<std::size_t>(i)];
        // Both orders of a pair are tried, and they can differ in outcome: MidpointIsDark looks
        // around the row of the first glint only.
        for (int32_t j = 0; j < count; ++j)
        {
            if (j == i)
            {
                continue;
            }
            const GlintCandidate& b = m_candidates[static_cast<std::size_t>(j)];
            const double dx = std::fabs(a.x - b.x);
            m_xDistance.Evaluate(dx, Closeness(std::fabs(dx - m_referenceSpacing), m_referenceSpacing), dx);
            const double dy = std::fabs(a.y - b.y);
            m_yDistance.Evaluate(dy, Closeness(dy, yScale), dy);
            const double rowOffset = std::fabs(centreRow - (a.y + b.y) / 2);
            const double level = Closeness(rowOffset, areaHeight);
            m_yOffset.Evaluate(rowOffset, level, level);
            const double score = m_yDistance.score * m_xDistance.score * m_yOffset.score * a.score * b.score;
            // The pixels are read only for a pair that would become the best so far. On equal
            // scores the earlier pair stays.
            if (score > bestScore && MidpointIsDark(a, b))
            {
                bestScore = score;
                bestFirst = i;
                bestSecond = j;
            }
        }
    }
    if (bestFirst < 0)
    {
        return;
    }
    // Copied before the slots are written, since the chosen two may sit there themselves: with
    // best indices 1 and 0, a direct assignment would overwrite one of them.
    const GlintCandidate first = m_candidates[static_cast<std::size_t>(bestFirst)];
    const GlintCandidate second = m_candidates[static_cast<std::size_t>(bestSecond)];
    m_candidates[0] = first;
    m_candidates[1] = second;
    m_resultCount = 2;
}

// Checks a vertical strip, one pixel wide, halfway between the glints, and fails on the first
// pixel above the threshold. A pixel equal to the threshold still counts as dark, as in SliceArea.
bool CVdCRProc::MidpointIsDark(const GlintCandidate& first, const GlintCandidate& second) const
{
    const int32_t width = m_frame->m_width;
    const int32_t height = m_frame->m_height;
    const int32_t column = std::clamp(RoundToInt((first.x + second.x) / 2), 0, width - 1);
    // A quarter of the column search height to each side: 20 pixels per mm and 4 mm give 20 rows
    // above and 20 below. The clamps keep the strip inside the image.
    const double halfHeight = m_frame->m_pixelsPerMmY * m_CRProcYDPrSASizeYMM * 0.25;
    const int32_t fromRow = std::clamp(RoundToInt(first.y - halfHeight), 0, height - 1);
    const int32_t toRow = std::clamp(RoundToInt(first.y + halfHeight), 0, height - 1);
    const uint8_t* pixels = Pixels();
    for (int32_t row = fromRow; row <= toRow; ++row)
    {
        if (pixels[static_cast<std::ptrdiff_t>(row) * width + column] > m_CRProcThreshold0)
        {
            return false;
        }
    }
    return true;
}

// Needs a frame; callers test m_frame before they get here.
const uint8_t* CVdCRProc::Pixels() const
{
    return m_frame->CurrentPixels();
}

// Only stores the values. The threshold, the minimum contrast and the few sizes that the search
// reads directly apply from the next search on; everything derived waits for Reset and
// UpdatePixelScale.
void CVdCRProc::SetSettings(const CRProcSettings& settings)
{
    m_CRProcXDistRefMM = settings.m_CRProcXDistRefMM;
    m_CRProcContrast_Min = settings.m_CRProcContrast_Min;
    m_CRProcMaxSliceSizeMM = settings.m_CRProcMaxSliceSizeMM;
    m_CRProcMaxVecGapMM = settings.m_CRProcMaxVecGapMM;
    m_CRProcMinSliceSizeMM = settings.m_CRProcMinSliceSizeMM;
    m_CRProcFillRatio_Min = settings.m_CRProcFillRatio_Min;
    m_CRProcSGXYOffset_MaxMM = settings.m_CRProcSGXYOffset_MaxMM;
    m_CRProcSGXYOffset_Weight = settings.m_CRProcSGXYOffset_Weight;
    m_CRProcXDist_MaxMM = settings.m_CRProcXDist_MaxMM;
    m_CRProcXDist_MinMM = settings.m_CRProcXDist_MinMM;
    m_CRProcXDist_Weight = settings.m_CRProcXDist_Weight;
    m_CRProcYDist_Weight = settings.m_CRProcYDist_Weight;
    m_CRProcThreshold0 = settings.m_CRProcThreshold0;
    m_CRProcContrast_Weight = settings.m_CRProcContrast_Weight;
    m_CRProcFillRatio_Weight = settings.m_CRProcFillRatio_Weight;
    m_CRProcMaxSizeMM = settings.m_CRProcMaxSizeMM;
    m_CRProcMinSizeMM = settings.m_CRProcMinSizeMM;
    m_CRProcXDPrSASizeXMM = settings.m_CRProcXDPrSASizeXMM;
    m_CRProcXDPrSASizeYMM = settings.m_CRProcXDPrSASizeYMM;
    m_CRProcSAXOffsetMM = settings.m_CRProcSAXOffsetMM;
    m_CRProcQFactorMM = settings.m_CRProcQFactorMM;
    m_CRProcYDist_MaxMM = settings.m_CRProcYDist_MaxMM;
    m_CRProcYDPrSASizeXMM = settings.m_CRProcYDPrSASizeXMM;
    m_CRProcYDPrSASizeYMM = settings.m_CRProcYDPrSASizeYMM;
    m_CRProcYOffset_Weight = settings.m_CRProcYOffset_Weight;
}

// Returns the values as they were set, not the pixel lengths derived from them, so passing the
// result back to SetSettings changes nothing. A new setting has to be added to both methods, or it
// is lost on such a round trip.
CRProcSettings CVdCRProc::GetSettings() const
{
    CRProcSettings settings;
    settings.m_CRProcXDistRefMM = m_CRProcXDistRefMM;
    settings.m_CRProcContrast_Min = m_CRProcContrast_Min;
    settings.m_CRProcMaxSliceSizeMM = m_CRProcMaxSliceSizeMM;
    settings.m_CRProcMaxVecGapMM = m_CRProcMaxVecGapMM;
    settings.m_CRProcMinSliceSizeMM = m_CRProcMinSliceSizeMM;
    settings.m_CRProcFillRatio_Min = m_CRProcFillRatio_Min;
    settings.m_CRProcSGXYOffset_MaxMM = m_CRProcSGXYOffset_MaxMM;
    settings.m_CRProcSGXYOffset_Weight = m_CRProcSGXYOffset_Weight;
    settings.m_CRProcXDist_MaxMM = m_CRProcXDist_MaxMM;
    settings.m_CRProcXDist_MinMM = m_CRProcXDist_MinMM;
    settings.m_CRProcXDist_Weight = m_CRProcXDist_Weight;
    settings.m_CRProcYDist_Weight = m_CRProcYDist_Weight;
    settings.m_CRProcThreshold0 = m_CRProcThreshold0;
    settings.m_CRProcContrast_Weight = m_CRProcContrast_Weight;
    settings.m_CRProcFillRatio_Weight = m_CRProcFillRatio_Weight;
    settings.m_CRProcMaxSizeMM = m_CRProcMaxSizeMM;
    settings.m_CRProcMinSizeMM = m_CRProcMinSizeMM;
    settings.m_CRProcXDPrSASizeXMM = m_CRProcXDPrSASizeXMM;
    settings.m_CRProcXDPrSASizeYMM = m_CRProcXDPrSASizeYMM;
    settings.m_CRProcSAXOffsetMM = m_CRProcSAXOffsetMM;
    settings.m_CRProcQFactorMM = m_CRProcQFactorMM;
    settings.m_CRProcYDist_MaxMM = m_CRProcYDist_MaxMM;
    settings.m_CRProcYDPrSASizeXMM = m_CRProcYDPrSASizeXMM;
    settings.m_CRProcYDPrSASizeYMM = m_CRProcYDPrSASizeYMM;
    settings.m_CRProcYOffset_Weight = m_CRProcYOffset_Weight;
    return settings;
}
} // namespace VDNB2
