// The pupil detector's dark-run slicer, its curve grouping, its trimming, the circle fit and the blob
// extraction that runs them for one pass. A pupil slice is a dark run bounded on both sides by a clean edge
// into brighter iris, not by a glint.
#include "camera/MetaImage.h"
#include "core/Clock.h"
#include "imageproc/ImageRounding.h"
#include "imageproc/PupilProc.h"
#include "imageproc/RowScan.h"
#include "imageproc/SliceBlobs.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace VDNB2
{
namespace
{
/// Reads the pixels of one line of a pass; positions outside the line are never asked for.
struct LineReader
{
    // Points at position 0 of the line, so positions count from the line's start and not from
    // where a scan begins.
    const uint8_t* line;
    std::ptrdiff_t step;

    int32_t operator()(int32_t position) const { return line[position * step]; }
};

/// The first position from `from` on whose pixel is at or above the threshold (`bright`) or below it.
int32_t SkipWhile(const LineReader& at, int32_t from, int32_t last, int32_t threshold, bool bright)
{
    // With `bright` set, bright pixels are skipped and the first dark position is returned;
    // otherwise the reverse. A result of `last` + 1 means the run reaches the end. The block scans
    // read neighbouring bytes, so they fit a step of 1 only.
    if (at.step == 1)
    {
        return bright ? FindBelow(at.line, from, last, threshold) : FindAtOrAbove(at.line, from, last, threshold);
    }
    int32_t p = from;
    if (bright)
    {
        while (p <= last && at(p) >= threshold)
        {
            ++p;
        }
    }
    else
    {
        while (p <= last && at(p) < threshold)
        {
            ++p;
        }
    }
    return p;
}

struct WindowRange
{
    int32_t smallest = 255;
    int32_t largest = 0;
};

/// The smallest and largest pixel at positions `from` to `to` (an empty range gives 255 and 0).
WindowRange RangeOf(const LineReader& at, int64_t from, int64_t to)
{
    // Positions are 64-bit because callers add slice lengths to them. They clamp the range to the
    // scanned part of the line first, so the cast back loses nothing.
    WindowRange range;
    for (int64_t q = from; q <= to; ++q)
    {
        const int32_t v = at(static_cast<int32_t>(q));
        range.smallest = std::min(range.smallest, v);
        range.largest = std::max(range.largest, v);
    }
    return range;
}
} // namespace

// Fills the falling and rising edge lists of one line in ascending position, for `SliceArea` to
// pair. Each edge is tested on its own, so one side of a dark run may be refused while the other
// stays; equal indexes in the two lists need not belong together.
void CVdPupilProc::ScanLineEdges(const SliceParams& pass, const SliceList& list, int32_t line)
{
    // Cleared before the guard, so that a line outside the pass yields no edges instead of those
    // of the line before.
    m_fallingCount = 0;
    m_risingCount = 0;
    if (m_frame == nullptr || line < 0 || line >= pass.lineCount)
    {
        return;
    }
    const LineReader at{m_frame->CurrentPixels() + static_cast<std::ptrdiff_t>(line) * pass.lineStride,
                        static_cast<std::ptrdiff_t>(pass.pixelStep)};
    const int32_t threshold = m_threshold;
    // `threshold` separates dark from bright, while `level` is a ceiling: a pixel above it on the
    // bright side refuses the edge.
    const double level = m_settings.m_PupilProcThreshold0;
    const double contrastMin = m_settings.m_PupilProcSliceContrast_Min;
    const int64_t maxLength = pass.maxSliceLength;
    const int64_t minLength = pass.minSliceLength;
    const int32_t first = std::max(list.firstPosition, 0) + 1;
    const int32_t last = std::min(list.lastPosition, pass.lineLength - 1);

    struct EdgeTrack
    {
        // Starts at 0, so edges nearer to the line's start than the maximum slice length already
        // count as close.
        double lastPosition = 0.0;
        int32_t closeCount = 0;
    };
    EdgeTrack fallingTrack;
    EdgeTrack risingTrack;
    // Within the maximum slice length of the last far edge, only the first two edges may count.
    const auto tooClose = [maxLength](EdgeTrack& track, int32_t p)
    {
        // With a maximum length of 100 and the last far edge at 0, edges at 20 and 45 pass, one at
        // 70 is refused, and one at 130 is far again. The call changes the count, so it must be
        // made once per edge.
        if (p - track.lastPosition < static_cast<double>(maxLength))
        {
            return ++track.closeCount > 2;
        }
        return false;
    };
    const auto accept =
        [&](EdgeTrack& track, int32_t p, double* positions, double* darkMaxima, int32_t& count, int32_t darkMax)
    {
        // Interpolates the crossing between the two pixels: with threshold 60 and pixels 80 and 40
        // the edge lies at p - 0.5. The pixels lie on opposite sides of the threshold, so the
        // divisor cannot be 0.
        const int32_t before = at(p - 1);
        const double position = (p - 1) + static_cast<double>(threshold - before) / (at(p) - before);
        if (count < kMaxEdges)
        {
            positions[count] = position;
            darkMaxima[count] = darkMax;
            ++count;
        }
        // The reference moves only on an accepted edge that is far from it, so a cluster of edges
        // is measured from one fixed point.
        if (p - track.lastPosition >= static_cast<double>(maxLength))
        {
            track.closeCount = 0;
            track.lastPosition = position;
        }
    };
    // A darkest pixel of 0 passes without a division. With a minimum of 1.5, 90 over 50 passes and
    // 70 over 50 is refused.
    const auto lowContrast = [contrastMin](int32_t bright, int32_t dark)
    { return dark != 0 && contrastMin > static_cast<double>(bright) / dark; };

    int32_t p = SkipWhile(at, first, last, threshold, false); // leading dark pixels start no edge
    while (p <= last)
    {
        p = SkipWhile(at, p, last, threshold, true);
        if (p > last)
        {
            break;
        }
        {
            // Evaluated before the other tests, so that an edge refused for its brightness or
            // contrast still uses up one of the two close places.
            const bool close = tooClose(fallingTrack, p);
            const int32_t brightSide = RangeOf(at, std::max<int64_t>(first, p - minLength), p - 1).largest;
            const WindowRange dark = RangeOf(at, p, std::min<int64_t>(last, p + minLength / 2));
            if (!close && !(brightSide > level) && !lowContrast(brightSide, dark.smallest))
            {
                accept(fallingTrack, p, m_fallingPositions.get(), m_fallingDarkMax.get(), m_fallingCount, dark.largest);
            }
        }
        // Here p stands on the first dark pixel. A dark run that reaches the end of the range
        // leaves its falling edge without a rising one.
        p = SkipWhile(at, p, last, threshold, false);
        if (p > last)
        {
            break;
        }
        {
            const bool close = tooClose(risingTrack, p);
            const int32_t brightSide = RangeOf(at, p, std::min<int64_t>(last, p + minLength)).largest;
            const WindowRange dark = RangeOf(at, std::max<int64_t>(first, p - minLength / 2), p - 1);
            if (!close && !(brightSide > level) && !lowContrast(brightSide, dark.smallest))
            {
                accept(risingTrack, p, m_risingPositions.get(), m_risingDarkMax.get(), m_risingCount, dark.largest);
            }
        }
    }
}

// Pairs each falling edge with rising edges at an allowed distance, both limits included. Slices
// are stored line by line, so their line numbers never decrease; the trimming and the circle fit
// rely on that order.
void CVdPupilProc::SliceArea(const SliceParams& pass, SliceList& list)
{
    list.sliceCount = 0;
    // At least 1, so that the loop advances; the 64-bit type keeps the last step from overflowing.
    const int64_t increment = std::max(pass.lineIncrement, 1);
    const int32_t firstLine = std::max(list.firstLine, 0);
    const int32_t lastLine = std::min(list.lastLine, pass.lineCount - 1);
    const double darkLimit = m_threshold;
    int32_t stored = 0;
    for (int64_t line = firstLine; line <= lastLine; line += increment)
    {
        ScanLineEdges(pass, list, static_cast<int32_t>(line));
        int32_t firstRising = 0;
        for (int32_t i = 0; i < m_fallingCount; ++i)
        {
            const double falling = m_fallingPositions[static_cast<std::size_t>(i)];
            int32_t paired = 0;
            for (int32_t j = firstRising; j < m_risingCount; ++j)
            {
                const double rising = m_risingPositions[static_cast<std::size_t>(j)];
                const double length = rising - falling;
                // Rising edges ascend, so the later ones would only give longer slices.
                if (length > pass.maxSliceLength)
                {
                    break;
                }
                if (length < pass.minSliceLength)
                {
                    // A rising edge too near this falling edge is also too near, or behind, for
                    // the later ones, so their search can start here.
                    firstRising = j;
                    continue;
                }
                // The dark window beside an edge has a fixed width and may reach beyond a narrow
                // run; a bright pixel in it rules the pair out, but later rising edges are still
                // tried.
                if (m_fallingDarkMax[static_cast<std::size_t>(i)] > darkLimit ||
                    m_risingDarkMax[static_cast<std::size_t>(j)] > darkLimit)
                {
                    continue;
                }
                const double centre = (falling + rising) / 2;
                // Edges at 100.5 and 140.5 give the centre 120.5 and, with a bin width of 4, the
                // bin 30.125. The fraction is kept for `GroupSlices` to round later; the index -1
                // marks the slice as free.
                list.slices[static_cast<std::size_t>(stored)] = {
                    centre, falling, rising, centre / pass.binWidth, -1, static_cast<int32_t>(line), 0};
                if (++stored == SliceList::kCapacity)
                {
                    list.sliceCount = stored;
                    return;
                }
                // One falling edge may start two slices: with lengths 30 to 100 allowed, a start
                // at 100 pairs with ends at 140 and 170.
                if (++paired == 2)
                {
                    break;
                }
            }
        }
    }
    list.sliceCount = stored;
}

// Lets each free slice vote, for each curve, for the offset between the curve and its own bin.
// Slices that follow a curve's shape share an offset, so the fullest pair of neighbouring offsets
// over all curves becomes the blob.
void CVdPupilProc::GroupSlices(const SliceParams& pass, SliceList& list, int32_t blobNumber, SliceBlob& blob)
{
    const int32_t binCount = std::min(pass.lastBinIndex, m_histogramCapacity - 1) + 1;
    const int32_t curveCount = std::clamp(pass.curveCount, 0, SliceBlob::kCurveCount);
    // Without a complete table no slice is grouped, and the empty blob ends the search in
    // `FindBlobs`.
    const bool curvesBuilt = pass.curves.size() >= static_cast<std::size_t>(curveCount) * SliceParams::kMaxCurveLines;
    const auto binOn = [&pass](int32_t k, const SliceRecord& slice)
    {
        if (slice.line < 0 || slice.line >= SliceParams::kMaxCurveLines)
        {
            // Matches no histogram bin, so such a slice neither votes nor joins a blob.
            return -1;
        }
        // Curve value 50 with slice bin 30, and 52 with 32 on another line, both give offset 20
        // and so vote together.
        return RoundToInt(pass.Curve(k)[static_cast<std::size_t>(slice.line)] - slice.bin);
    };

    int32_t bestCurve = 0;
    int32_t bestBin = 0;
    int32_t bestSum = 0;
    blob.curveSums.fill(0);
    for (int32_t k = 0; curvesBuilt && k < curveCount; ++k)
    {
        int32_t sum = 0;
        const int32_t bin = BestPairOfFreeSlices(
            list, m_histogram.get(), binCount, [&](const SliceRecord& slice) { return binOn(k, slice); }, sum);
        blob.curveSums[static_cast<std::size_t>(k)] = sum;
        // A tie keeps the earlier curve.
        if (sum > bestSum)
        {
            bestSum = sum;
            bestCurve = k;
            bestBin = bin;
        }
    }

    int32_t count = 0;
    for (int32_t i = 0; curvesBuilt && i < list.sliceCount; ++i)
    {
        SliceRecord& slice = list.slices[static_cast<std::size_t>(i)];
        if (slice.blobIndex != -1)
        {
            continue;
        }
        const int32_t bin = binOn(bestCurve, slice);
        // Taking both bins of the pair keeps a blob whole when its offsets round to either side of
        // a bin limit.
        if (bin != bestBin && bin != bestBin + 1)
        {
            continue;
        }
        if (count == SliceBlob::kCapacity)
        {
            break; // a full blob leaves the remaining slices to the next one
        }
        slice.blobIndex = blobNumber;
        // The slice's index goes along so that trimming can free the slice again.
        blob.entries[static_cast<std::size_t>(count)] = {slice.centre, slice.start, slice.end, i, slice.line};
        ++count;
    }
    blob.entryCount = count;
    blob.bestCurve = bestCurve;
    blob.fittedRadius = 0.0;
}

void CVdPupilProc::TrimBlob(const SliceParams& pass, SliceList& list, SliceBlob& blob)
{
    TrimBlobAtGaps(pass, list, blob, SliceBlob::kCapacity);
}

// Tries centres on the straight line through the first and last slice centres against radii from
// the table, and keeps the entries whose start points lie in the best ring. The list is not
// touched, so slices of dropped entries stay assigned.
void CVdPupilProc::FitCircle(const SliceParams& pass, SliceList& list, SliceBlob& blob, int32_t state,
                             int32_t radiusIndex)
{
    (void)list;
    const int32_t n = std::clamp(blob.entryCount, 0, SliceBlob::kCapacity);
    const double mmAlong = pass.mmPerPxAlong;
    const double mmAcross = pass.mmPerPxAcross;
    const double step = m_radiusStep;
    const double halfRing = m_settings.m_PupilProcRQFactorMM / 2;
    const auto empty = [&blob]()
    {
        blob.entryCount = 0;
        blob.fillRatio = 0.0;
        blob.gapRatio = 1.0;
    };
    // The negated test also refuses a step that is not a number.
    if (n == 0 || !(step > 0.0))
    {
        empty();
        return;
    }
    const BlobEntry& firstEntry = blob.entries[0];
    const BlobEntry& lastEntry = blob.entries[static_cast<std::size_t>(n - 1)];
    const int32_t l0 = firstEntry.line;
    const int32_t l1 = lastEntry.line;
    const double span = (static_cast<double>(l1) - l0) * mmAcross;
    if (!(span > 0.0) || !std::isfinite(span))
    {
        empty();
        return;
    }

    // The centres cover the blob's whole extent across its lines; only the count's own range limits them.
    const int32_t halfCount = std::min(TruncToInt(span / (2 * step)), (INT32_MAX - 1) / 2);
    const int32_t centreCount = 1 + 2 * halfCount;
    const double firstCentre = (static_cast<double>(l0) + l1) * 0.5 * mmAcross - halfCount * step;
    const double slope = (lastEntry.centre - firstEntry.centre) * mmAlong / span;
    const auto along = [&](double across)
    { return slope * across + mmAlong * firstEntry.centre - l0 * mmAcross * slope; };

    int32_t fromIndex = 0;
    int32_t toIndex = m_radiusCount - 1;
    if (state != 0)
    {
        // After state 0, which tries the whole table, -1 means the last radius and its neighbours:
        // 7 gives 6 to 8. Any other index is tried alone. The clamps below cut off what lies
        // outside the table.
        fromIndex = radiusIndex == -1 ? m_lastRadiusIndex - 1 : radiusIndex;
        toIndex = radiusIndex == -1 ? m_lastRadiusIndex + 1 : radiusIndex;
    }
    fromIndex = std::max(fromIndex, 0);
    toIndex = std::min(toIndex, m_radiusCount - 1);

    // Start points of the entries, millimetres.
    std::array<double, SliceBlob::kCapacity> pointAlong{};
    std::array<double, SliceBlob::kCapacity> pointAcross{};
    for (int32_t e = 0; e < n; ++e)
    {
        pointAlong[static_cast<std::size_t>(e)] = mmAlong * blob.entries[static_cast<std::size_t>(e)].start;
        pointAcross[static_cast<std::size_t>(e)] = mmAcross * blob.entries[static_cast<std::size_t>(e)].line;
    }
    const auto inRing = [&](int32_t e, double centreAlong, double centreAcross, double radius)
    {
        const double dAlong = pointAlong[static_cast<std::size_t>(e)] - centreAlong;
        const double dAcross = pointAcross[static_cast<std::size_t>(e)] - centreAcross;
        // Compares squares and so needs no root: radius 3 with half a ring of 0.25 accepts squared
        // distances from 7.5625 to 10.5625.
        const double d2 = dAlong * dAlong + dAcross * dAcross;
        const double inner = radius - halfRing;
        const double outer = radius + halfRing;
        return inner * inner <= d2 && d2 <= outer * outer;
    };

    // A centre farther across from every entry than the widest ring reaches counts none of them. Such centres
    // are passed over, so that the work follows the entries and not the extent; a step's width more keeps
    // rounding from passing over one that counts.
    std::array<double, SliceBlob::kCapacity> acrossSorted = pointAcross;
    std::sort(acrossSorted.begin(), acrossSorted.begin() + n);
    // Uses the last radius tried as the widest, so the radius table must ascend.
    const double reach =
        fromIndex <= toIndex ? m_radii[static_cast<std::size_t>(toIndex)] + std::fabs(halfRing) + step : 0.0;
    int32_t nearest = 0; // the first entry, across, that a centre from here on can still reach

    int32_t bestCount = -1;
    double bestAcross = 0.0;
    int32_t bestIndex = 0;
    for (int32_t c = 0; c < centreCount; ++c)
    {
        const double across = firstCentre + c * step;
        while (nearest < n && acrossSorted[static_cast<std::size_t>(nearest)] < across - reach)
        {
            ++nearest;
        }
        if (nearest == n)
        {
            break;
        }
        const double next = acrossSorted[static_cast<std::size_t>(nearest)];
        if (next > across + reach)
        {
            // Jumps to the first centre that reaches the next entry: from 10 mm with step 0.5,
            // reach 2 and an entry at 15, that is centre 6, at 13 mm. One is taken off because the
            // loop adds it back; the maximum prevents a step backwards.
            const double first = std::ceil((next - reach - firstCentre) / step);
            c = std::max(c, static_cast<int32_t>(std::min(first, static_cast<double>(centreCount))) - 1);
            continue;
        }
        const double centreAlong = along(across);
        for (int32_t r = fromIndex; r <= toIndex; ++r)
        {
            const double radius = m_radii[static_cast<std::size_t>(r)];
            int32_t count = 0;
            for (int32_t e = 0; e < n; ++e)
            {
                count += inRing(e, centreAlong, across, radius) ? 1 : 0;
            }
            if (count >= bestCount)
            {
                bestCount = count;
                bestAcross = across;
                bestIndex = r;
            }
        }
    }
    if (bestCount <= 0 && fromIndex <= toIndex)
    {
        // No ring holds an entry: as every tie goes to the later trial, the last centre and radius stand.
        bestCount = 0;
        bestAcross = firstCentre + (centreCount - 1) * step;
        bestIndex = toIndex;
    }
    // The count is still -1 only if the index range was empty.
    if (bestCount < 0)
    {
        empty(); // no radius of the table was to be tried
        return;
    }

    const double bestAlong = along(bestAcross);
    const double bestRadius = m_radii[static_cast<std::size_t>(bestIndex)];
    int32_t kept = 0;
    for (int32_t e = 0; e < n; ++e)
    {
        if (inRing(e, bestAlong, bestAcross, bestRadius))
        {
            // `kept` never runs ahead of e, so no entry is overwritten before it is read.
            blob.entries[static_cast<std::size_t>(kept++)] = blob.entries[static_cast<std::size_t>(e)];
        }
    }
    blob.entryCount = kept;
    blob.fittedCentreAlong = bestAlong;
    blob.fittedCentreAcross = bestAcross;
    blob.fittedRadius = bestRadius;
    blob.bestRadiusIndex = bestIndex;
    blob.centreCandidates = centreCount;
    blob.radiusCount = m_radiusCount;

    const double diameter = 2 * bestRadius * pass.pxPerMmAcross;
    if (kept < 2 || !(diameter > 0.0) || !std::isfinite(diameter))
    {
        blob.fillRatio = 0.0;
        blob.gapRatio = 1.0;
        return;
    }
    int32_t largestGap = 0;
    for (int32_t e = 0; e + 1 < kept; ++e)
    {
        // Counts the lines strictly between two entries: 10 and 14 give 3. Two entries on one line
        // give -1, which the clamp replaces with the largest gap so far.
        const int64_t gap = int64_t{blob.entries[static_cast<std::size_t>(e) + 1].line} -
                            blob.entries[static_cast<std::size_t>(e)].line - 1;
        largestGap = static_cast<int32_t>(std::clamp<int64_t>(gap, largestGap, INT32_MAX));
    }
    // With a diameter of 80 lines, 30 entries at increment 2 fill 0.75, and a gap of 8 lines gives
    // 0.1.
    blob.fillRatio = std::min(1.0, static_cast<double>(kept) * pass.lineIncrement / diameter);
    blob.gapRatio = std::min(1.0, largestGap / diameter);
}

// Slices the area once, then fills one blob slot per accepted group by grouping, trimming and, if
// edges are correlated, fitting.
void CVdPupilProc::FindBlobs(const SliceParams& pass, int32_t maxBlobs, SliceList& list, SliceBlob* blobs,
                             int32_t state, int32_t radiusIndex)
{
    if (pass.timingFlag == 0)
    {
        const double start = PCTime();
        SliceArea(pass, list);
        m_slicingTime = PCTime() - start;
    }
    else
    {
        SliceArea(pass, list);
    }
    list.blobCount = 0;
    if (list.sliceCount < pass.minSlices)
    {
        return;
    }
    const bool correlate = m_settings.m_PupilProcCorrelateEdges;
    const bool live = m_frame != nullptr && !m_frame->m_replay;
    int32_t n = 0;
    // Each round that retries a slot leaves the slices it grouped assigned, so the loop ends.
    while (n < maxBlobs)
    {
        if (live && PCTime() - m_lastYieldTime > m_settings.m_PupilProcMaxProcessTime)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.m_PupilProcSleepInterval));
            ++m_yieldCount;
            // Read again after the sleep, so that the pause does not count towards the next
            // interval.
            m_lastYieldTime = PCTime();
        }
        SliceBlob& blob = blobs[n];
        GroupSlices(pass, list, n, blob);
        // The vote returns the fullest pair, so once that is too small, another round would find
        // nothing larger.
        if (blob.entryCount < pass.minSlices)
        {
            break;
        }
        TrimBlob(pass, list, blob);
        if (blob.entryCount < pass.minSlices)
        {
            // The slot is reused under the same number, so a slice's blob index alone does not
            // prove that it is an entry of that blob.
            blob.entryCount = 0;
            continue;
        }
        if (correlate)
        {
            FitCircle(pass, list, blob, state, radiusIndex);
            if (blob.entryCount < pass.minSlices)
            {
                blob.entryCount = 0;
                continue;
            }
        }
        blob.centrePosition = MeanEntryCentre(blob);
        blob.centreLine = correlate
                              ? blob.fittedCentreAcross * pass.pxPerMmAcross
                              : static_cast<double>(blob.entries[static_cast<std::size_t>(blob.entryCount / 2)].line);
        ++n;
    }
    list.blobCount = n;
}
} // namespace VDNB2
