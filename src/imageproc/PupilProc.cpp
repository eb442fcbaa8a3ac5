/*
 * Runs one pupil search on the current frame: it places a search area, collects blobs there with
 * the row pass, looks at each blob again with a small column pass and turns the pairs that score
 * well into candidates. The stages hand their results on through members: row blob k belongs to
 * column list k and to its own block of column blobs. Areas are computed in 64 bits and then cut
 * to the image. UpdatePixelScale has to see a frame before Detect runs on it, because a frame
 * whose size differs from the stored geometry is refused. The band search looks for bright lines
 * to narrow the area when no position is given.
 */
#include "imageproc/PupilProc.h"
#include "camera/MetaImage.h"
#include "core/Clock.h"
#include "imageproc/ImageRounding.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace VDNB2
{
namespace
{
/// Bounds of an area, both inclusive, computed wide so that no size can overflow them.
struct Bounds
{
    int64_t y0 = 0;
    int64_t y1 = 0;
    int64_t x0 = 0;
    int64_t x1 = 0;
};

/// An area of `width` x `height` pixels centred on (x, y); odd sizes put the extra pixel after the centre.
Bounds Centred(int64_t x, int64_t y, int32_t width, int32_t height)
{
    Bounds b;
    // Height 5 at y = 10 covers 8 to 12; height 4 covers 8 to 11, one more line before the centre
    // than after it. Height 0 gives an end before its start.
    b.y0 = y - height / 2;
    b.y1 = b.y0 + height - 1;
    b.x0 = x - width / 2;
    b.x1 = b.x0 + width - 1;
    return b;
}

// The upper bound is applied last and so wins when the bounds cross, which happens on very small
// images: Limit(2, 5, 3) rises to 5 and ends at 3. std::clamp is undefined for such bounds.
int64_t Limit(int64_t value, int64_t lowest, int64_t highest)
{
    if (value < lowest)
    {
        value = lowest;
    }
    if (value > highest)
    {
        value = highest;
    }
    return value;
}

/// The detector's limits keep at least six lines and positions where the image has them; on smaller images
/// the area is then cut to the image. An image without pixels gets an area without lines.
void ApplyLimits(const Bounds& b, int32_t width, int32_t height, SliceList& list)
{
    if (width <= 0 || height <= 0)
    {
        // The last index lies before the first, so a loop from first to last does nothing.
        list.firstLine = 0;
        list.lastLine = -1;
        list.firstPosition = 0;
        list.lastPosition = -1;
        return;
    }
    // The second limit repairs bounds that turn negative on small images. On 480 rows an area from
    // 478 to 500 becomes 475 to 479, and one from -20 to -8 becomes 0 to 5; on 3 rows every area
    // becomes 0 to 2.
    const auto inside = [](int64_t value, int32_t size) { return static_cast<int32_t>(Limit(value, 0, size - 1)); };
    list.firstLine = inside(Limit(b.y0, 0, height - 5), height);
    list.lastLine = inside(Limit(b.y1, 5, height - 1), height);
    list.firstPosition = inside(Limit(b.x0, 0, width - 5), width);
    list.lastPosition = inside(Limit(b.x1, 5, width - 1), width);
}

/// Entries per line that the blob spans.
double LineFill(const SliceBlob& blob)
{
    if (blob.entryCount < 1)
    {
        return 0.0;
    }
    const auto& entries = blob.entries;
    const int64_t span =
        static_cast<int64_t>(entries[static_cast<std::size_t>(blob.entryCount - 1)].line) - entries[0].line + 1;
    return span > 0 ? blob.entryCount / static_cast<double>(span) : 0.0;
}
} // namespace

CVdPupilProc::CVdPupilProc()
    : m_radii(std::make_unique<double[]>(kMaxRadii)), m_histogram(std::make_unique<int32_t[]>(kInitialHistogramBins)),
      m_fallingPositions(std::make_unique<double[]>(kMaxEdges)),
      m_fallingDarkMax(std::make_unique<double[]>(kMaxEdges)), m_risingPositions(std::make_unique<double[]>(kMaxEdges)),
      m_risingDarkMax(std::make_unique<double[]>(kMaxEdges)), m_rowBlobs(std::make_unique<SliceBlob[]>(kMaxRowBlobs)),
      m_columnBlobs(std::make_unique<SliceBlob[]>(std::size_t{kMaxRowBlobs} * kColumnBlobsPerRowBlob)),
      m_settings(ImageProcDeviceDefaults().m_processing.m_pupilProc)
{
    // The curve storage must exist before a geometry can fill it. Reset below replaces the line
    // increments and the column pass's timing flag; the line strides keep these neutral values
    // until the first FillPass.
    for (SliceParams* pass : {&m_rowPass, &m_columnPass})
    {
        pass->AllocateCurves();
        pass->lineIncrement = 1;
        pass->lineStride = 1;
        pass->pixelStep = 1;
        pass->timingFlag = 0;
    }
    // A new detector has a usable radius table, thresholds and criteria before its first reset.
    Reset();
}

CVdPupilProc::~CVdPupilProc() = default;

void CVdPupilProc::Detect(bool secondPass, int32_t state, int32_t searchMode, int32_t centreX, int32_t centreY,
                          const PupilCandidate& record)
{
    const double t0 = PCTime();
    m_yieldCount = 0;
    m_lastYieldTime = PCTime();
    const double t1 = PCTime();
    // Cleared ahead of the early return, so that a run on an unusable frame reports no candidates
    // instead of those of the run before.
    m_candidateCount = 0;

    const PupilCandidate copy = record;
    SetSearchArea(secondPass, searchMode, centreX, centreY, copy);
    if (!FrameUsable())
    {
        // ScorePairs and ColumnPass both go by this count, so zero also retires the row blobs of
        // an earlier run that are still in the array.
        m_rowList.blobCount = 0;
        m_rowPassTime = PCTime() - t1;
        m_columnPassTime = 0.0;
        m_totalTime = PCTime() - t0;
        return;
    }

    FindBlobs(m_rowPass, kMaxRowBlobs, m_rowList, m_rowBlobs.get(), state, -1);
    m_rowPassTime = PCTime() - t1;
    const double t2 = PCTime();
    // Needs the finished row blobs, and ScorePairs needs both passes, so the three calls cannot
    // change places.
    ColumnPass(state);
    m_columnPassTime = PCTime() - t2;
    ScorePairs();
    m_totalTime = PCTime() - t0;
}

bool CVdPupilProc::FrameUsable() const
{
    if (m_frame == nullptr || !m_passesUsable || m_frame->CurrentPixels() == nullptr)
    {
        return false;
    }
    // The passes must describe this very frame, and its pixels must fit the buffer.
    const CVdMetaImage& f = *m_frame;
    // Multiplied in 64 bits, since two large 32-bit sizes could overflow. Both sizes are also
    // tested for being positive, because two negative ones would give a positive product.
    const int64_t pixels = static_cast<int64_t>(f.m_width) * f.m_height;
    return f.m_width == m_imageWidth && f.m_height == m_imageHeight && f.m_width > 0 && f.m_height > 0 &&
           pixels <= f.m_pixelCount;
}

void CVdPupilProc::ColumnPass(int32_t state)
{
    const int32_t width = TruncToInt(m_pixelsPerMmX * m_refinementWidth);
    const int32_t height = TruncToInt(m_pixelsPerMmY * m_refinementHeight);
    // The same bound sizes m_rowBlobs and m_columnLists, so the clamp keeps both indices inside
    // their arrays.
    const int32_t rowBlobs = std::clamp(m_rowList.blobCount, 0, kMaxRowBlobs);
    for (int32_t k = 0; k < rowBlobs; ++k)
    {
        const SliceBlob& row = m_rowBlobs[static_cast<std::size_t>(k)];
        const int32_t cx = TruncToInt(row.centrePosition);
        const int32_t cy = TruncToInt(row.centreLine);
        const Bounds b = Centred(cx, cy, width, height);
        // The column pass runs along the columns: its lines are x and its positions y.
        SliceList& list = m_columnLists[static_cast<std::size_t>(k)];
        const Bounds across{b.x0, b.x1, b.y0, b.y1};
        ApplyLimits(across, m_imageHeight, m_imageWidth, list);
        list.centrePosition = cy;
        list.centreLine = cx;
        list.areaSet = 1;
        // Each row blob owns a fixed block of results: blob 3 writes to slots 6 and 7. The row
        // blob's best radius index goes along, where the row pass hands in -1.
        FindBlobs(m_columnPass, kColumnBlobsPerRowBlob, list,
                  &m_columnBlobs[static_cast<std::size_t>(k) * kColumnBlobsPerRowBlob], state, row.bestRadiusIndex);
    }
}

// Pairs each row blob with the column blobs found around it, never with those of another row blob.
// Sixteen row blobs with two column blobs each make at most 32 pairs, which is exactly
// kMaxCandidates.
void CVdPupilProc::ScorePairs()
{
    const int32_t rowBlobs = std::clamp(m_rowList.blobCount, 0, kMaxRowBlobs);
    for (int32_t k = 0; k < rowBlobs; ++k)
    {
        const SliceBlob& row = m_rowBlobs[static_cast<std::size_t>(k)];
        const SliceList& list = m_columnLists[static_cast<std::size_t>(k)];
        const int32_t columnBlobs = std::clamp(list.blobCount, 0, kColumnBlobsPerRowBlob);
        for (int32_t m = 0; m < columnBlobs; ++m)
        {
            const SliceBlob& column =
                m_columnBlobs[static_cast<std::size_t>(k) * kColumnBlobsPerRowBlob + static_cast<std::size_t>(m)];
            const double score = PairScore(row, column);
            // Written as a negated comparison so that a score that is not a number is dropped too;
            // a score equal to the minimum is also dropped.
            if (!(score > m_settings.m_PupilProcMinScore))
            {
                continue;
            }
            PupilCandidate candidate;
            candidate.rowEntries = row.entryCount;
            candidate.columnEntries = column.entryCount;
            // Each coordinate comes from the pass that runs along its axis: positions are x in the
            // row pass and y in the column pass.
            candidate.x = row.centrePosition;
            candidate.y = column.centrePosition;
            candidate.score = score;
            // Without edge correlation no circle was fitted, so the blob's radius index means nothing; the
            // radius that the eye was last found with stands in for it.
            const int32_t index = m_settings.m_PupilProcCorrelateEdges ? row.bestRadiusIndex : m_lastRadiusIndex;
            // The inner maximum keeps the upper bound from falling below 0 when the radius table
            // is empty, which std::clamp does not allow. With 12 radii an index of 14 becomes 11.
            candidate.radiusIndex = std::clamp(index, 0, std::max(m_radiusCount - 1, 0));
            candidate.radius = row.fittedRadius;
            candidate.secondRadius = column.fittedRadius;
            m_candidateCount = InsertByScore<PupilCandidate>(m_candidates, m_candidateCount, candidate);
        }
    }
}

// Multiplies the criteria, so one factor of zero makes the whole score zero. The measurements are
// written into member criteria and stay there until the next pair overwrites them.
double CVdPupilProc::PairScore(const SliceBlob& row, const SliceBlob& column)
{
    const PupilProcSettings& s = m_settings;
    if (!s.m_PupilProcCorrelateEdges)
    {
        ScoreCriterion& sg = m_sgCentreDistance;
        // Both values are y coordinates: the line of a row blob and the position of a column blob.
        sg.measured = std::abs(row.centreLine - column.centrePosition);
        sg.normalised = Closeness(sg.measured, m_columnPass.largestPupilDiameter);
        sg.tested = sg.measured;
        ScoreCriterion& fill = m_fillRatio;
        fill.measured = LineFill(row) * LineFill(column);
        fill.normalised = fill.measured;
        fill.tested = fill.measured;
        return fill.Evaluate() * sg.Evaluate();
    }

    // A row-pass blob's fitted centre is (along, across) = (x, y); a column-pass blob's is (y, x).
    ScoreCriterion& centre = m_circleCentreDistance;
    // A row centre of (30, 20) and a column centre of 20.3 along and 29.6 across differ by 0.4 and
    // -0.3, a distance of 0.5.
    const double dx = row.fittedCentreAlong - column.fittedCentreAcross;
    const double dy = row.fittedCentreAcross - column.fittedCentreAlong;
    centre.measured = std::sqrt(dx * dx + dy * dy);
    centre.normalised = Closeness(centre.measured, s.m_PupilProcRCSGCDist_MaxMM);
    centre.tested = centre.measured;

    ScoreCriterion& gap = m_circleGap;
    // Turned round so that, as with the fill, a larger value is better: a gap ratio of 0.2
    // measures 0.8.
    gap.measured = 1.0 - row.gapRatio;
    gap.normalised = gap.measured;
    gap.tested = gap.measured;

    ScoreCriterion& fill = m_circleFill;
    fill.measured = row.fillRatio;
    fill.normalised = fill.measured;
    fill.tested = fill.measured;

    const double smaller = std::min(row.fittedRadius, column.fittedRadius);
    const double larger = std::max(row.fittedRadius, column.fittedRadius);
    // Both circles must have a plausible size, not just their mean: with diameters from 1 to 8,
    // radii of 3.9 and 4.2 give 0 because the larger exceeds 4.
    m_sizeGate.score = smaller >= m_minPupilDiameter / 2 && larger <= m_maxPupilDiameter / 2 ? 1.0 : 0.0;

    ScoreCriterion& radius = m_radiusDifference;
    radius.measured = std::abs(row.fittedRadius - column.fittedRadius);
    radius.normalised = Closeness(radius.measured, s.m_PupilProcRadiusDiff_MaxMM);
    radius.tested = radius.measured;

    return gap.Evaluate() * centre.Evaluate() * fill.Evaluate() * m_sizeGate.score * radius.Evaluate();
}

void CVdPupilProc::SetSearchArea(bool secondPass, int32_t searchMode, int32_t centreX, int32_t centreY,
                                 const PupilCandidate& record)
{
    // The forced large area concerns first passes alone; the second-pass branch does not look at
    // the mode.
    const int32_t mode = m_settings.m_PupilProcForceLargeSA ? 4 : searchMode;
    const double ppmX = m_pixelsPerMmX;
    const double ppmY = m_pixelsPerMmY;
    const auto size = [](double pixelsPerMm, double mm) { return TruncToInt(pixelsPerMm * mm); };
    Bounds b;
    if (secondPass)
    {
        // A second pass takes the given centre as it is, without the predicted offset, and uses
        // the small refinement area.
        m_rowList.centrePosition = centreX;
        m_rowList.centreLine = centreY;
        b = Centred(centreX, centreY, size(ppmX, m_refinementWidth), size(ppmY, m_refinementHeight));
    }
    else
    {
        const int32_t cx = RoundToInt(centreX + record.predictedOffsetX);
        const int32_t cy = RoundToInt(centreY + record.predictedOffsetY);
        m_rowList.centrePosition = cx;
        m_rowList.centreLine = cy;
        switch (mode)
        {
        case 0:
            b = Centred(cx, cy, size(ppmX, m_trackingWidth), size(ppmY, m_trackingHeight));
            break;
        case 1:
            b = Centred(cx, cy, size(ppmX, m_coastingWidth), size(ppmY, m_coastingHeight));
            break;
        case 2:
        {
            const int32_t height = size(ppmY, m_coastingHeight);
            b.y0 = static_cast<int64_t>(centreY) - height / 2;
            b.y1 = b.y0 + height - 1;
            // The half width is the largest pupil diameter plus half the range of eye distances.
            // At 10 pixels/mm that is 80 + 225, so the area reaches 305 pixels to each side of the
            // given centre, to which no predicted offset is added.
            const int64_t d = size(m_maxPupilDiameter, ppmX);
            const int64_t e = TruncToInt((m_maxEyeDistance - m_minEyeDistance) * ppmX * 0.5);
            b.x0 = centreX - d - e;
            b.x1 = centreX + d + e;
            break;
        }
        case 3:
            BandSearchBounds(b.y0, b.y1, b.x0, b.x1);
            break;
        case 4:
            b = Bounds{0, static_cast<int64_t>(m_imageHeight) - 1, 0, static_cast<int64_t>(m_imageWidth) - 1};
            break;
        // The bounds stay all zero, which ApplyLimits widens to lines and positions 0 to 5 where
        // the image has them.
        default:
            break;
        }
    }
    ApplyLimits(b, m_imageWidth, m_imageHeight, m_rowList);
    m_rowList.areaSet = 1;
}

void CVdPupilProc::BandSearchBounds(int64_t& y0, int64_t& y1, int64_t& x0, int64_t& x1) const
{
    // Zeros are the answer on each early return; SetSearchArea then ends up with the small corner
    // area, not the whole band.
    y0 = y1 = x0 = x1 = 0;
    const int32_t width = m_imageWidth;
    const int32_t height = m_imageHeight;
    if (!FrameUsable())
    {
        return;
    }
    const double largest = RoundToInt(m_maxPupilDiameter);
    // One and a half times the largest pupil on each side: 8 mm at 10 pixels/mm gives 120 pixels.
    const int64_t marginY = RoundToInt(m_pixelsPerMmY * 1.5 * largest);
    const int64_t marginX = RoundToInt(m_pixelsPerMmX * 1.5 * largest);
    const auto inside = [](int64_t value, int32_t size) { return static_cast<int32_t>(Limit(value, 0, size - 1)); };
    const int32_t b0 = inside(Limit(m_bandTop, 1, height - 5), height);
    const int32_t b1 = inside(Limit(m_bandBottom, 5, height - 1), height);
    const int32_t level = TruncToInt(m_settings.m_PupilProcThreshold0);

    const int32_t top = FindBrightLine(b0, b1, 1, width, 1, 0, width - 1, 1, level);
    if (top < 0)
    {
        return;
    }
    // Needs no test for -1: row `top` is known to qualify, so the backward search stops there at
    // the latest. The column searches rely on this too, as the rows they cover include that one.
    const int32_t bottom = FindBrightLine(top, b1, 1, width, -1, 0, width - 1, 1, level);
    const int32_t left = FindBrightLine(0, width - 1, 1, 1, 1, top, bottom, width, level);
    const int32_t right = FindBrightLine(left, width - 1, 1, 1, -1, top, bottom, width, level);
    // Rows stay inside the band, while columns are left for ApplyLimits to cut. Bright rows 100 to
    // 300 with a margin of 120 in a band from 50 to 400 give 50 to 400.
    y0 = std::max<int64_t>(m_bandTop, top - marginY);
    y1 = std::min<int64_t>(m_bandBottom, bottom + marginY);
    x0 = left - marginX;
    x1 = right + marginX;
}

int32_t CVdPupilProc::FindBrightLine(int32_t from, int32_t to, int32_t increment, int32_t lineStride, int32_t direction,
                                     int32_t positionFrom, int32_t positionTo, int32_t pixelStep, int32_t level) const
{
    if (!FrameUsable())
    {
        return -1;
    }
    // Rows are lines when pixels follow each other along them; otherwise the lines are columns.
    const bool rows = pixelStep == 1;
    // Just two layouts are accepted: rows one image width apart, or columns one pixel apart with a
    // pixel step of the width. Other steps could lead the pointer arithmetic below out of the
    // frame.
    if (rows ? lineStride != m_imageWidth : lineStride != 1 || pixelStep != m_imageWidth)
    {
        return -1;
    }
    const int32_t lines = rows ? m_imageHeight : m_imageWidth;
    const int32_t positions = rows ? m_imageWidth : m_imageHeight;
    from = std::max(from, 0);
    to = std::min(to, lines - 1);
    positionFrom = std::max(positionFrom, 0);
    positionTo = std::min(positionTo, positions - 1);
    if (from > to || positionFrom > positionTo)
    {
        return -1;
    }
    // Every 8-bit pixel reaches such a level, so the first line in search order is the answer
    // without reading the image; above 255 no pixel can.
    if (level <= 0)
    {
        return direction == -1 ? to : from;
    }
    if (level > 255)
    {
        return -1;
    }
    // In 64 bits the line counter can step past either end without overflowing, however large the
    // increment.
    const int64_t step = std::max(increment, 1);
    const uint8_t* pixels = m_frame->CurrentPixels();
    const auto bright = [&](int64_t line)
    {
        // With a width of 640, row 2 from position 5 and column 5 from position 2 both start at
        // offset 1285.
        const uint8_t* p = pixels + line * lineStride + static_cast<int64_t>(positionFrom) * pixelStep;
        const int64_t count = static_cast<int64_t>(positionTo) - positionFrom + 1;
        if (rows)
        {
            // The largest value of a contiguous run: this loop vectorises.
            uint8_t largest = 0;
            for (int64_t i = 0; i < count; ++i)
            {
                largest = std::max(largest, p[i]);
            }
            return largest >= level;
        }
        for (int64_t i = 0; i < count; ++i)
        {
            if (p[i * pixelStep] >= level)
            {
                return true;
            }
        }
        return false;
    };
    if (direction == -1)
    {
        // Steps are counted from `to`, so the two directions may test different lines: from 10 to
        // 20 in steps of 3 this visits 20, 17, 14 and 11, the forward search 10, 13, 16 and 19.
        for (int64_t line = to; line >= from; line -= step)
        {
            if (bright(line))
            {
                return static_cast<int32_t>(line);
            }
        }
        return -1;
    }
    for (int64_t line = from; line <= to; line += step)
    {
        if (bright(line))
        {
            return static_cast<int32_t>(line);
        }
    }
    return -1;
}
} // namespace VDNB2
