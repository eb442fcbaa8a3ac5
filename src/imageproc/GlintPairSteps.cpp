/*
 * Holds the stages of the glint-first search, from raw rows to a fitted pupil circle. The row scan
 * reads glint, gap, glint patterns and grows each glint into a box; clustering merges the
 * candidates into groups; then, for each group, a threshold is chosen from a histogram and a
 * circle fitted, either by least squares over connected edge pixels or by voting over the ends of
 * dark segments. The stages pass plain values and buffers of the caller, and the only state that
 * outlasts a call is a constant sine and cosine table. Coordinates are always those of the view or
 * cut-out passed in.
 */
#include "imageproc/GlintPairSteps.h"

#include "imageproc/ImageRounding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace VDNB2
{
namespace
{
constexpr double kTwoPi = 8.0 * 0.7853981633974483; // 2 pi, with pi taken as 4 atan(1)
constexpr double kAngleRunGap = 0.2;                // radians between two angles of one run of edge points
// Edge maps are written with 255, so any level below that separates edges from background.
constexpr int32_t kEdgePixelLevel = 250;
constexpr int32_t kHoughAngleCount = 600;
// Brighter over darker side: 100 against 58 passes with 1.72, 100 against 60 fails with 1.67.
constexpr double kEdgeContrastRatio = 1.7;
constexpr double kShortestSegmentMm = 1.0;
constexpr double kLongestSegmentMm = 12.0;
constexpr double kSmallestHoughRadiusMm = 1.0;
constexpr double kLargestHoughRadiusMm = 6.0;
constexpr double kHoughRadiusStepMm = 0.2;
constexpr double kInlierBand = 0.25;    // share of the radius within which a point lies on the circle
constexpr int32_t kMostHoughRadii = 27; // 25 or 26 radii, and one more against rounding

double Distance(IntPoint a, IntPoint b)
{
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dy = static_cast<int64_t>(a.y) - b.y;
    return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

/// The first column from `column` on whose pixel is at or above `level`, or `end`. Reads eight pixels at a
/// time: a byte is above t = level - 1 when its low seven bits exceed t's (with the top bit set, for t of
/// 128 and more) or, for t below 128, when its top bit is set.
int32_t NextBrightColumn(const uint8_t* row, int32_t column, int32_t end, int32_t level)
{
    // The first pixel must be the lowest byte of the word, because the first hit is found by
    // counting zero bits from the low end.
    static_assert(std::endian::native == std::endian::little);
    // Every pixel reaches a level of 0 or less and none reaches one above 255. Handling both here
    // keeps `above` within 0 to 254, which the byte arithmetic needs.
    if (level <= 0)
    {
        return column;
    }
    if (level > 255)
    {
        return end;
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const int32_t above = level - 1;
    // Chosen so that a byte's low seven bits carry into its top bit exactly when they exceed those
    // of `above`. For level 240, `above` is 239 with low bits 111, and 16 is added: pixel 240
    // gives 112 + 16 = 128, pixel 239 gives 127. A byte's sum is at most 254, so nothing spills
    // into the next pixel.
    const uint64_t lowAdd = kOnes * static_cast<uint64_t>(127 - (above & 0x7F));
    const bool highAbove = above >= 128;
    const auto hitsAt = [&](int32_t at)
    {
        uint64_t word = 0;
        std::memcpy(&word, row + at, sizeof word);
        const uint64_t lowExceeds = (word & kLow7) + lowAdd;
        // With a high threshold the pixel's own top bit must be set too: 112 + 16 also reaches
        // 128, but pixel 112 is dark. With a low threshold the top bit alone is already enough.
        return (highAbove ? (lowExceeds & word) : (lowExceeds | word)) & kHigh;
    };
    // Four words at a time through the long dark stretches.
    while (column + 32 <= end && (hitsAt(column) | hitsAt(column + 8) | hitsAt(column + 16) | hitsAt(column + 24)) == 0)
    {
        column += 32;
    }
    while (column + 8 <= end)
    {
        const uint64_t hits = hitsAt(column);
        if (hits != 0)
        {
            // A hit sits in the top bit of its byte: the lowest hit at bit 23 means the third
            // pixel, 23 / 8 = 2.
            return column + std::countr_zero(hits) / 8;
        }
        column += 8;
    }
    // Fewer than eight pixels remain; reading a whole word here would run past `end`.
    while (column < end && row[column] < level)
    {
        ++column;
    }
    return column;
}

/// The five-state reading of one row: glint run, gap, glint run.
class RowPatternScan
{
public:
    // Keeps references to the view, the scale and the output list, which must outlive the scan.
    // The minimum lengths are raised to 1 so that an empty run can never count as a glint or a
    // gap.
    RowPatternScan(const RectView& view, const GlintFinderScale& scale, std::vector<GlintPairCandidate>& out)
        : m_view(view), m_scale(scale), m_out(out), m_brightMin(std::max(1, scale.brightRunMin)),
          m_darkMin(std::max(1, scale.darkRunMin))
    {
    }

    void Scan(int32_t row)
    {
        m_row = row;
        // No pattern continues from one row into the next, and one still open at the end of a row
        // yields no candidate.
        Reset();
        const uint8_t* pixels = m_view.origin + static_cast<std::ptrdiff_t>(row) * m_view.stride;
        int32_t column = 0;
        while (column < m_view.width)
        {
            if (m_state == 0 && m_run1 == 0)
            {
                // Only a bright pixel changes anything here.
                column = NextBrightColumn(pixels, column, m_view.width, m_scale.brightLevel);
                if (column >= m_view.width)
                {
                    break;
                }
            }
            Handle(column, pixels[column]);
            ++column;
        }
    }

    bool Full() const { return static_cast<int32_t>(m_out.size()) >= kMaxGlintPairCandidates; }

private:
    void Reset()
    {
        // The positions and lengths noted for a candidate are not cleared: each is written again
        // before the state that reads it is reached.
        m_state = 0;
        m_run1 = m_t1 = m_dark = m_t2 = m_run2 = 0;
        m_darkSum = 0;
    }

    // Both tests can hold for one pixel, as with a bright level and dark ceiling of 240 and a
    // pixel of 240. Each state therefore asks just the question that matters to it.
    bool Bright(int32_t p) const { return p >= m_scale.brightLevel; }
    bool Dark(int32_t p) const { return p <= m_scale.darkCeiling; }

    void Handle(int32_t column, int32_t p)
    {
        // States: 0 counts the first glint run, 1 allows a few intermediate pixels before the gap,
        // 2 counts the gap, 3 allows a few before the second glint, 4 counts the second glint run.
        // A pixel that ends one run may belong to the next, so `continue` handles it again in the
        // new state, while `return` consumes it.
        for (;;)
        {
            switch (m_state)
            {
            case 0:
                if (Bright(p))
                {
                    ++m_run1;
                }
                else if (m_run1 >= m_brightMin && m_run1 < m_scale.brightRunMax)
                {
                    // The first column after the glint run. Intermediate pixels that follow lie
                    // between gapStart and gapEnd but do not enter the gap's length or mean.
                    m_gapStart = column;
                    m_firstLength = m_run1;
                    m_run1 = 0;
                    m_state = 1;
                    continue;
                }
                else
                {
                    m_run1 = 0;
                }
                return;
            case 1:
                if (!Dark(p))
                {
                    // With a tolerance of 2 the third pixel in a row above the dark ceiling gives
                    // the pattern up: no gap pixel has been counted yet, so EndDarkRun rejects the
                    // empty gap and returns to state 0.
                    if (++m_t1 > m_scale.firstTolerance)
                    {
                        m_t1 = 0;
                        if (EndDarkRun(column))
                        {
                            continue;
                        }
                    }
                    return;
                }
                m_t1 = 0;
                m_state = 2;
                if (AddDark(column, p))
                {
                    continue;
                }
                return;
            case 2:
                // The first pixel above the ceiling closes the gap; there is no tolerance inside
                // it.
                if (Dark(p) ? AddDark(column, p) : EndDarkRun(column))
                {
                    continue;
                }
                return;
            case 3:
                if (Bright(p))
                {
                    m_t2 = 0;
                    ++m_run2;
                    m_state = 4;
                }
                else if (++m_t2 > m_scale.secondTolerance)
                {
                    // The second run is still empty here, so EndCandidate creates nothing and just
                    // resets.
                    EndCandidate(column);
                }
                return;
            default:
                if (Bright(p))
                {
                    ++m_run2;
                }
                else
                {
                    EndCandidate(column);
                }
                return;
            }
        }
    }

    /// True when the pixel is to be handled again in the new state.
    bool AddDark(int32_t column, int32_t p)
    {
        // Stops counting an overlong gap at once instead of at its end; EndDarkRun then finds it
        // too long and returns to state 0.
        if (m_dark > m_scale.darkRunMax)
        {
            return EndDarkRun(column);
        }
        ++m_dark;
        m_darkSum += static_cast<uint32_t>(p);
        return false;
    }

    bool EndDarkRun(int32_t column)
    {
        // On success the grey sum is kept, because EndCandidate still needs it for the mean; on
        // failure it is cleared along with the length.
        if (m_dark >= m_darkMin && m_dark <= m_scale.darkRunMax)
        {
            m_darkLength = m_dark;
            m_gapEnd = column;
            m_dark = 0;
            m_state = 3;
            return true;
        }
        m_dark = 0;
        m_darkSum = 0;
        m_state = 0;
        return false;
    }

    void EndCandidate(int32_t column)
    {
        // The length test stands before the division it protects. A gap of 20 pixels with a grey
        // sum of 1200 has the mean 60 and passes a dark level of 125.
        if (m_run2 >= m_brightMin && m_run2 <= m_scale.brightRunMax && m_darkLength > 0 &&
            static_cast<int64_t>(m_darkSum / static_cast<uint32_t>(m_darkLength)) < m_scale.darkLevel)
        {
            MakeCandidate(column);
        }
        // Starts afresh whether or not a candidate was made, so the second glint of one pattern is
        // not reused as the first glint of the next.
        Reset();
    }

    void MakeCandidate(int32_t column)
    {
        if (Full())
        {
            return;
        }
        const int32_t limit = m_scale.brightRunMax;
        // Both seeds lie in the middle of their run, counted back from the column just after it. A
        // run over columns 45 to 49 has gapStart 50 and length 5, giving 50 - 3 = 47. Rounding up
        // keeps the seed inside even for a single pixel: 50 - 1 = 49.
        const int32_t seed1 = m_gapStart - (m_firstLength + 1) / 2;
        const int32_t seed2 = column - (m_run2 + 1) / 2;
        const GlintBlobBox box1 = GrowGlintBlob(m_view, m_row, seed1, m_scale.brightLevel, limit);
        const GlintBlobBox box2 = GrowGlintBlob(m_view, m_row, seed2, m_scale.brightLevel, limit);
        // GrowGlintBlob stops at the limit, so a box that reaches it belongs to a blob too large
        // for a glint.
        const auto small = [limit](const GlintBlobBox& box)
        { return box.right - box.left < limit && box.bottom - box.top < limit; };
        if (small(box1) && small(box2))
        {
            // The position stays 0, 0 until ClusterGlintPairs fills it in from the gap and the
            // row.
            m_out.push_back({0, 0, m_gapStart, m_gapEnd, m_row, box1, box2});
        }
    }

    const RectView& m_view;
    const GlintFinderScale& m_scale;
    std::vector<GlintPairCandidate>& m_out;
    const int32_t m_brightMin; ///< a glint run has at least one pixel
    const int32_t m_darkMin;   ///< and so has a gap, whose mean grey is taken
    int32_t m_row = 0;
    int32_t m_state = 0;
    int32_t m_run1 = 0;
    int32_t m_t1 = 0;
    int32_t m_dark = 0;
    uint32_t m_darkSum = 0;
    int32_t m_t2 = 0;
    int32_t m_run2 = 0;
    int32_t m_gapStart = 0;
    int32_t m_firstLength = 0;
    int32_t m_darkLength = 0;
    int32_t m_gapEnd = 0;
};

/// The share of a full turn that sorted angles cover, in runs split at gaps above `kAngleRunGap`.
double AngleCoverage(std::vector<double>& angles)
{
    if (angles.empty())
    {
        return 0.0;
    }
    // Sorts the caller's vector in place; callers refill it before each use. Angles run from -pi
    // to pi and are not joined across that seam, so an arc through it counts as two runs.
    std::sort(angles.begin(), angles.end());
    double span = 0.0;
    double runStart = angles.front();
    for (std::size_t i = 1; i < angles.size(); ++i)
    {
        if (angles[i] - angles[i - 1] > kAngleRunGap)
        {
            // Angles 0, 0.1, 0.2, 1.0 and 1.1 form two runs of 0.2 and 0.1 radians, a share of 0.3
            // / 6.28 = 0.048. A single angle on its own adds nothing.
            span += angles[i - 1] - runStart;
            runStart = angles[i];
        }
    }
    span += angles.back() - runStart;
    return span / kTwoPi;
}

double Clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

/// Connected edge pixels by one raster pass. Labels count up from 1 without limit, so every component keeps a
/// label of its own however many there are; where a pixel joins components, the smallest of their labels
/// stands for all of them.
class EdgeLabelling
{
public:
    /// One more than the last label given.
    int32_t Run(std::span<const IntPoint> pixels, int32_t width, int32_t height)
    {
        // Expects the pixels in raster order, row by row from the left: just the left neighbour
        // and the three above are looked at, and these must have been labelled already.
        m_labelAt.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        m_pixelLabel.assign(pixels.size(), 0);
        // Entry 0 stands for "no edge pixel", which makes the first real label 1.
        m_parent.assign(1, 0);
        for (std::size_t i = 0; i < pixels.size(); ++i)
        {
            const IntPoint p = pixels[i];
            std::array<int32_t, 4> collected{};
            int32_t count = 0;
            const std::array<IntPoint, 4> before = {
                {{p.x - 1, p.y - 1}, {p.x, p.y - 1}, {p.x + 1, p.y - 1}, {p.x - 1, p.y}}};
            for (const IntPoint n : before)
            {
                if (n.x < 0 || n.y < 0 || n.x >= width || n.y >= height)
                {
                    continue;
                }
                const int32_t label = m_labelAt[static_cast<std::size_t>(n.y) * width + n.x];
                if (label != 0)
                {
                    // Collects roots rather than the stored labels, so that the joining below
                    // links whole components and not single branches.
                    collected[count++] = Find(label);
                }
            }
            int32_t label = 0;
            if (count == 0)
            {
                label = static_cast<int32_t>(m_parent.size());
                m_parent.push_back(label);
            }
            else
            {
                label = *std::min_element(collected.begin(), collected.begin() + count);
                for (int32_t k = 0; k < count; ++k)
                {
                    // A root is only ever linked to a smaller or equal label, so the links cannot
                    // form a cycle. In a U shape the arms begin as labels 1 and 2; the pixel that
                    // touches both sets the parent of 2 to 1.
                    m_parent[collected[k]] = label;
                }
            }
            // May be superseded by a later join, which is why callers read it through FinalLabel
            // once the pass is over.
            m_pixelLabel[i] = label;
            m_labelAt[static_cast<std::size_t>(p.y) * width + p.x] = label;
        }
        return static_cast<int32_t>(m_parent.size());
    }

    /// The final label of the i-th pixel.
    int32_t FinalLabel(std::size_t i) { return Find(m_pixelLabel[i]); }

private:
    /// The smallest label of the components that `label` has been joined with.
    int32_t Find(int32_t label)
    {
        int32_t root = label;
        while (m_parent[root] != root)
        {
            root = m_parent[root];
        }
        // Points each label on the way straight at the root, which keeps later look-ups short.
        while (m_parent[label] != root)
        {
            const int32_t next = m_parent[label];
            m_parent[label] = root;
            label = next;
        }
        return root;
    }

    std::vector<int32_t> m_labelAt;    ///< per cut-out pixel: its label, or 0 when it is no edge pixel
    std::vector<int32_t> m_pixelLabel; ///< per edge pixel: the label it was given
    std::vector<int32_t> m_parent;     ///< per label: the smaller label it was joined with, or itself
};

CircleFitResult ScoreComponent(std::span<const IntPoint> points, double pixelsPerMm, std::vector<double>& angles)
{
    const std::optional<CircleLeastSquares> circle = FitCircleLeastSquares(points);
    // Too few points or points on a line give a result with radius 0 and score 0, which the
    // callers treat as no fit.
    if (!circle || !(circle->radius > 0.0))
    {
        return {};
    }
    // The centre has been cut to whole pixels while the radius has not, so even a perfect circle
    // can show small deviations.
    const IntPoint centre = circle->centre;
    const double r = circle->radius;
    double deviations = 0.0;
    angles.clear();
    for (const IntPoint p : points)
    {
        deviations += std::fabs(Distance(p, centre) - r);
        angles.push_back(std::atan2(static_cast<double>(p.y) - centre.y, static_cast<double>(p.x) - centre.x));
    }
    // Mean deviation relative to the radius: 2 pixels on a radius of 20 give 0.9.
    const double closeness = Clamp01(1.0 - deviations / static_cast<double>(points.size()) / r);
    const double coverage = AngleCoverage(angles);
    double size = 0.0;
    if (pixelsPerMm > 0.0)
    {
        // Favours diameters around 4.5 mm. A radius of 20 pixels at 10 pixels per mm is 4.0 mm and
        // scores 0.99; 2 mm scores 0.75; from 5 mm off the score is 0.
        const double off = 2.0 * r / pixelsPerMm - 4.5;
        size = Clamp01(1.0 - 0.04 * off * off);
    }
    // The sum of three shares, each up to 1: how much of the circle is covered, how closely the
    // points follow it, and how plausible its size is.
    return {centre.x, centre.y, r, coverage + closeness + size};
}

/// The votes that one point casts for one radius, cast as whole groups. A vote goes to the cell of the
/// truncated r cos(k) + x and r sin(k) + y; where neither offset lies near a whole number, that cell is x plus
/// the floor of the offset (0 for -1, whose sum lies between -1 and 0), so that angles landing on one offset
/// cell are counted together. The few angles near a whole number are computed in full for every point.
class HoughVoteOffsets
{
public:
    void Build(double r, const std::array<double, kHoughAngleCount>& cosines,
               const std::array<double, kHoughAngleCount>& sines, int32_t width, int32_t height)
    {
        m_grouped.clear();
        m_linear.clear();
        m_exact.clear();
        // Starting at 0 keeps the point itself within the bounds, so passing the test in Vote also
        // means that its base cell lies inside the array.
        m_low = {0, 0};
        m_high = {0, 0};
        // The sum of a pixel coordinate and an offset is exact to far better than the margin below while
        // both stay below 2^20.
        constexpr double kSafeMagnitude = 1048576.0;
        const bool groupable = r < kSafeMagnitude && width < kSafeMagnitude && height < kSafeMagnitude;
        std::array<int64_t, kHoughAngleCount> keys{};
        int32_t count = 0;
        for (int32_t k = 0; k < kHoughAngleCount; ++k)
        {
            const double dx = r * cosines[k];
            const double dy = r * sines[k];
            // Close to a whole number, rounding in the later addition could tip the sum into
            // either cell. Angle 0 with a radius of 10 is such a case, having offsets of exactly
            // 10 and 0.
            if (!groupable || NearWhole(dx) || NearWhole(dy))
            {
                m_exact.push_back({dx, dy});
                continue;
            }
            const auto ox = static_cast<int64_t>(std::floor(dx));
            const auto oy = static_cast<int64_t>(std::floor(dy));
            // Packs the cell into one sortable number. The bias makes negative offsets positive,
            // and offsets stay within about 2^20 either way, so the column part never runs into
            // the row part and both can be split off again below.
            keys[count++] = (oy + kKeyBias) * kKeySpan + (ox + kKeyBias);
        }
        std::sort(keys.begin(), keys.begin() + count);
        // Equal keys are neighbours after sorting: three angles that land on offset (12, 7) become
        // one entry with a count of 3.
        for (int32_t i = 0; i < count;)
        {
            int32_t j = i;
            while (j < count && keys[j] == keys[i])
            {
                ++j;
            }
            const auto ox = static_cast<int32_t>(keys[i] % kKeySpan - kKeyBias);
            const auto oy = static_cast<int32_t>(keys[i] / kKeySpan - kKeyBias);
            m_grouped.push_back({ox, oy, static_cast<uint32_t>(j - i)});
            // Holds for this width only, so Vote must be given the same width as Build.
            m_linear.push_back(static_cast<int64_t>(oy) * width + ox);
            m_low = {std::min(m_low.x, ox), std::min(m_low.y, oy)};
            m_high = {std::max(m_high.x, ox), std::max(m_high.y, oy)};
            i = j;
        }
    }

    void Vote(IntPoint p, int32_t width, int32_t height, std::vector<uint32_t>& votes) const
    {
        // Testing the extreme offsets once replaces a bounds test per cell. Inside, no coordinate
        // is negative, so flooring and truncating give the same cell.
        if (p.x + m_low.x >= 0 && p.y + m_low.y >= 0 && p.x + m_high.x < width && p.y + m_high.y < height)
        {
            // Every grouped cell lies inside.
            uint32_t* base = votes.data() + static_cast<std::ptrdiff_t>(p.y) * width + p.x;
            for (std::size_t i = 0; i < m_linear.size(); ++i)
            {
                base[m_linear[i]] += m_grouped[i].count;
            }
        }
        else
        {
            VoteClipped(p, width, height, votes);
        }
        VoteExact(p, width, height, votes);
    }

private:
    void VoteClipped(IntPoint p, int32_t width, int32_t height, std::vector<uint32_t>& votes) const
    {
        for (const Grouped& g : m_grouped)
        {
            int32_t cx = p.x + g.ox;
            int32_t cy = p.y + g.oy;
            // Truncation moves toward zero, flooring does not. With x = 3 and an offset of -3.4
            // the sum is -0.4 and its truncated cell is 0, but the floored offset gives 3 - 4 =
            // -1.
            cx = cx == -1 ? 0 : cx;
            cy = cy == -1 ? 0 : cy;
            if (cx >= 0 && cx < width && cy >= 0 && cy < height)
            {
                votes[static_cast<std::size_t>(cy) * width + cx] += g.count;
            }
        }
    }

    void VoteExact(IntPoint p, int32_t width, int32_t height, std::vector<uint32_t>& votes) const
    {
        const double x = p.x;
        const double y = p.y;
        for (const Exact& e : m_exact)
        {
            // A cell is inside when the truncated coordinate is; -1 < v < size says so without converting.
            const double vx = e.dx + x;
            const double vy = e.dy + y;
            if (vx > -1.0 && vx < width && vy > -1.0 && vy < height)
            {
                ++votes[static_cast<std::size_t>(static_cast<int32_t>(vy)) * width + static_cast<int32_t>(vx)];
            }
        }
    }

    // The span is twice the bias, leaving room for offsets from -2^21 up to just below 2^21.
    static constexpr int64_t kKeyBias = 1 << 21;
    static constexpr int64_t kKeySpan = 1 << 22;

    static bool NearWhole(double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; }

    struct Grouped
    {
        int32_t ox;
        int32_t oy;
        uint32_t count;
    };
    struct Exact
    {
        double dx;
        double dy;
    };
    std::vector<Grouped> m_grouped;
    std::vector<int64_t> m_linear; ///< each grouped offset as a step in the vote array
    IntPoint m_low;                ///< the smallest grouped offsets
    IntPoint m_high;               ///< the largest grouped offsets
    std::vector<Exact> m_exact;
};

/// Window extremes of a sequence, for the edge tests.
struct WindowRange
{
    int32_t low = 0;
    int32_t high = 0;
};

template <class Sequence> class SegmentEdgeTest
{
public:
    // Holds the sequence by reference, so it must outlive the test. Lengths in millimetres become
    // pixels here: at 10 pixels per mm a segment is 10 to 120 pixels long.
    SegmentEdgeTest(const Sequence& q, int32_t n, int32_t threshold, int32_t windowLength, double pixelsPerMm,
                    int32_t brightLevel)
        : m_q(q), m_n(n), m_threshold(threshold), m_window(windowLength), m_shortest(kShortestSegmentMm * pixelsPerMm),
          m_longest(kLongestSegmentMm * pixelsPerMm), m_bright(brightLevel)
    {
    }

    int32_t Size() const { return m_n; }
    int32_t Threshold() const { return m_threshold; }
    int32_t At(int32_t i) const { return m_q(i); }
    bool TooLong(int32_t width) const { return static_cast<double>(width) > m_longest; }

    bool FallingEdge(int32_t e) const
    {
        if (At(e) >= m_threshold)
        {
            return false;
        }
        // The stretch before the edge must lie wholly at or above the threshold and hold no glint,
        // and the stretch after it wholly at or below. With a threshold of 60, values of 95 to 100
        // before and 40 to 55 after pass, at a contrast of 100 / 40 = 2.5.
        const WindowRange before = Before(e);
        if (before.high > m_bright || before.low < m_threshold)
        {
            return false;
        }
        const WindowRange after = After(e);
        return after.high <= m_threshold && Contrast(before.high, after.low);
    }

    bool RisingEdge(int32_t r, int32_t e) const
    {
        if (At(r) < m_threshold)
        {
            return false;
        }
        // Mirrors the falling edge, with the segment's length checked as well; `e` is the falling
        // edge at which the segment began.
        const WindowRange after = After(r);
        if (after.high > m_bright || after.low < m_threshold)
        {
            return false;
        }
        const double width = static_cast<double>(r - e);
        return width >= m_shortest && width <= m_longest && Contrast(after.high, Before(r).low);
    }

    bool GlintAfter(int32_t i) const { return After(i).high > m_bright; }

    /// The first position from `i` on below the threshold, or the end.
    int32_t EndOfBrightRun(int32_t i) const
    {
        while (i < m_n && At(i) >= m_threshold)
        {
            ++i;
        }
        return i;
    }

private:
    static bool Contrast(int32_t brighter, int32_t darker)
    {
        // A darker side of 0 cannot be divided by and passes as full contrast.
        return darker == 0 || static_cast<double>(brighter) / static_cast<double>(darker) >= kEdgeContrastRatio;
    }

    WindowRange Range(int32_t first, int32_t last) const
    {
        WindowRange range{255, 0};
        for (int32_t i = first; i <= last; ++i)
        {
            const int32_t v = At(i);
            range.low = std::min(range.low, v);
            range.high = std::max(range.high, v);
        }
        return range;
    }

    WindowRange Before(int32_t i) const
    {
        // Leaves out position i - 1, which may be a blend of both sides. At position 0 the window
        // is that pixel itself, so a falling edge there fails: the same value would have to be
        // both below the threshold and not below it.
        const int32_t first = std::max(i - m_window, 0);
        return Range(first, std::max(first, i - 2));
    }

    // Shortened at the end of the sequence; for a valid position it still holds at least that
    // position.
    WindowRange After(int32_t i) const { return Range(i, std::min(m_n, i + m_window) - 1); }

    const Sequence& m_q;
    const int32_t m_n;
    const int32_t m_threshold;
    const int32_t m_window;
    const double m_shortest;
    const double m_longest;
    const int32_t m_bright;
};

/// One pass of the dark-segment search over a sequence; `mark` receives the two ends of each segment.
/// `oneSegment` ends the pass after its first segment attempt, as the column pass does.
template <class Sequence, class Mark>
void FindDarkSegments(const SegmentEdgeTest<Sequence>& test, int32_t start, bool oneSegment, Mark&& mark)
{
    const int32_t n = test.Size();
    int32_t i = start;
    while (i < n)
    {
        // A falling edge needs a bright stretch before it, so a dark beginning is skipped.
        while (i < n && test.At(i) <= test.Threshold())
        {
            ++i;
        }
        int32_t e = i;
        while (e < n && !test.FallingEdge(e))
        {
            ++e;
        }
        if (e >= n)
        {
            return;
        }
        int32_t j = e;
        bool resumed = false;
        while (j < n)
        {
            if (test.At(j) < test.Threshold())
            {
                ++j;
                continue;
            }
            // A glint within the window means that the brightness may be a reflection lying on the
            // pupil rather than the pupil's end, so the segment is carried on beyond it.
            if (test.GlintAfter(j))
            {
                const int32_t k = test.EndOfBrightRun(j);
                // With the glint included the segment would be longer than any pupil allowed here,
                // so this start is given up and the search resumes at the bright pixel.
                if (test.TooLong(k - e))
                {
                    if (oneSegment)
                    {
                        return;
                    }
                    i = j;
                    resumed = true;
                    break;
                }
                // Position k is already known to be below the threshold, or is the end, and needs
                // no second look.
                j = k + 1;
                continue;
            }
            // A bright pixel without a nearby glint ends the segment either way; it is marked only
            // when it passes as a proper edge.
            if (test.RisingEdge(j, e))
            {
                mark(e, j);
            }
            if (oneSegment)
            {
                return;
            }
            // The pixel at the falling edge is below the threshold, so j lies at least one past e
            // and each round moves forward.
            i = j;
            resumed = true;
            break;
        }
        // The sequence ended inside a dark stretch, which therefore has no second end to mark.
        if (!resumed)
        {
            return;
        }
    }
}
} // namespace

// Refuses scales that no pattern can satisfy: the first glint run must be shorter than the
// maximum, so the maximum has to exceed the minimum, and a scale of zeros ends here as well. Once
// the candidate limit is reached, the remaining rows are not read.
std::vector<GlintPairCandidate> ScanRowsForGlintPairs(const RectView& view, const GlintFinderScale& scale)
{
    std::vector<GlintPairCandidate> candidates;
    if (view.width <= 0 || view.height <= 0 || scale.brightRunMax <= std::max(1, scale.brightRunMin) ||
        scale.darkRunMax < std::max(1, scale.darkRunMin))
    {
        return candidates;
    }
    RowPatternScan scan(view, scale, candidates);
    for (int32_t row = 0; row < view.height && !scan.Full(); ++row)
    {
        scan.Scan(row);
    }
    return candidates;
}

// Follows a glint from its seed row downwards and then upwards, measuring one bright run per row
// and stepping on from the middle of that run. The box's right and bottom are exclusive. Its width
// is the widest single run, not the full extent: runs over columns 45 to 49 and 47 to 51 give left
// 45 and right 50.
GlintBlobBox GrowGlintBlob(const RectView& view, int32_t seedRow, int32_t seedColumn, int32_t brightLevel,
                           int32_t sizeLimit)
{
    const auto bright = [&](int32_t row, int32_t column) { return view.At(row, column) >= brightLevel; };
    if (seedRow < 0 || seedRow >= view.height || seedColumn < 0 || seedColumn >= view.width ||
        !bright(seedRow, seedColumn))
    {
        return {view.width, view.width, view.height, 1};
    }
    // A limit of 0 or less means no limit.
    const int32_t limit = sizeLimit > 0 ? sizeLimit : std::numeric_limits<int32_t>::max();
    int32_t top = view.height;
    int32_t last = 0;
    int32_t left = view.width;
    int32_t widest = 0;
    // One run per row; false once the blob is too large to be a glint, when its box already shows that.
    const auto measure = [&](int32_t row, int32_t column, int32_t& centre)
    {
        int32_t l = column;
        int32_t r = column;
        // Growing stops as soon as the run holds `limit` pixels, so a large bright area costs no
        // more than that per row.
        while (r + 1 < view.width && bright(row, r + 1) && r - l + 1 < limit)
        {
            ++r;
        }
        while (l - 1 >= 0 && bright(row, l - 1) && r - l + 1 < limit)
        {
            --l;
        }
        top = std::min(top, row);
        last = std::max(last, row);
        left = std::min(left, l);
        widest = std::max(widest, r - l + 1);
        centre = l + (r - l) / 2;
        return widest < limit && last - top + 1 < limit;
    };
    // The upward pass measures the seed row again, which changes nothing because only minima and
    // maxima are kept.
    for (const int32_t step : {1, -1})
    {
        int32_t row = seedRow;
        int32_t column = seedColumn;
        for (;;)
        {
            int32_t centre = 0;
            if (!measure(row, column, centre))
            {
                return {left, left + widest, top, last + 1};
            }
            const int32_t next = row + step;
            // The blob ends where the pixel directly below or above the middle of the run is not
            // bright, even if other pixels of that row are.
            if (next < 0 || next >= view.height || !bright(next, centre))
            {
                break;
            }
            row = next;
            column = centre;
        }
    }
    return {left, left + widest, top, last + 1};
}

IntPoint CandidateCentroid(std::span<const GlintPairCandidate> candidates)
{
    if (candidates.empty())
    {
        return {};
    }
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (const GlintPairCandidate& c : candidates)
    {
        sumX += c.x;
        sumY += c.y;
    }
    const auto count = static_cast<int64_t>(candidates.size());
    return {static_cast<int32_t>(sumX / count), static_cast<int32_t>(sumY / count)};
}

namespace
{
IntPoint PositionOf(const GlintPairCandidate& c)
{
    return {c.x, c.y};
}

IntPoint BlobCentre(const GlintBlobBox& box)
{
    return {static_cast<int32_t>((static_cast<int64_t>(box.left) + box.right) / 2),
            static_cast<int32_t>((static_cast<int64_t>(box.top) + box.bottom) / 2)};
}

double SizeMismatch(int32_t a, int32_t b)
{
    // Relative to the smaller size: 4 against 6 gives 0.5 and 3 against 9 gives 2.0, so the caller
    // limits the result. A size of 0 counts as a full mismatch instead of dividing by it.
    const int32_t smaller = std::min(a, b);
    return smaller > 0 ? std::fabs(static_cast<double>(a) - b) / smaller : 1.0;
}

/// Lloyd passes from the seeds: assigns each candidate to its nearest centre and moves each centre to its
/// members' centroid. Returns the largest distance of a candidate from its own centre.
double RefineClusters(const std::vector<GlintPairCandidate>& candidates, const std::vector<IntPoint>& seeds,
                      std::vector<IntPoint>& centres, std::vector<int32_t>& member, int32_t clusterRadius)
{
    // A tenth of the cluster radius: with radius 20, refining stops once a pass lowers the spread
    // by 2 pixels or less, or the spread itself is down to 2.
    const double settle = clusterRadius / 10.0;
    centres = seeds;
    std::vector<int64_t> sumX(seeds.size());
    std::vector<int64_t> sumY(seeds.size());
    std::vector<int64_t> count(seeds.size());
    double previous = 0.0;
    double spread = 0.0;
    for (int32_t pass = 0; pass < kMaxClusterRefinePasses; ++pass)
    {
        std::fill(sumX.begin(), sumX.end(), 0);
        std::fill(sumY.begin(), sumY.end(), 0);
        std::fill(count.begin(), count.end(), 0);
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            const IntPoint p = PositionOf(candidates[i]);
            std::size_t nearest = 0;
            double best = Distance(p, centres[0]);
            for (std::size_t c = 1; c < centres.size(); ++c)
            {
                const double d = Distance(p, centres[c]);
                if (d < best)
                {
                    best = d;
                    nearest = c;
                }
            }
            member[i] = static_cast<int32_t>(nearest);
            sumX[nearest] += p.x;
            sumY[nearest] += p.y;
            ++count[nearest];
        }
        for (std::size_t c = 0; c < centres.size(); ++c)
        {
            // A centre can lose its members to others; the test avoids dividing by zero, and
            // ClusterGlintPairs later leaves such a cluster out.
            centres[c] = count[c] > 0 ? IntPoint{static_cast<int32_t>(sumX[c] / count[c]),
                                                 static_cast<int32_t>(sumY[c] / count[c])}
                                      : IntPoint{};
        }
        spread = 0.0;
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            spread = std::max(spread, Distance(PositionOf(candidates[i]), centres[member[i]]));
        }
        // The first pass has no earlier spread to compare with and counts as progress.
        const bool fell = pass == 0 || previous - spread > settle;
        if (!fell || !(spread > settle))
        {
            break;
        }
        previous = spread;
    }
    return spread;
}
} // namespace

// Starts with one cluster around the common centroid and adds a seed at a time until each
// candidate lies within the radius of its centre or the group limit is reached. The candidates are
// taken by value because their positions are filled in here.
std::vector<GlintPairGroup> ClusterGlintPairs(std::vector<GlintPairCandidate> candidates, int32_t clusterRadius)
{
    std::vector<GlintPairGroup> groups;
    if (candidates.empty())
    {
        return groups;
    }
    for (GlintPairCandidate& c : candidates)
    {
        c.x = static_cast<int32_t>((static_cast<int64_t>(c.gapStart) + c.gapEnd) / 2);
        c.y = c.row;
    }
    const std::size_t n = candidates.size();
    std::vector<bool> inPool(n, true);
    // The centroid is the first seed and candidate 0 leaves the pool with it. The pool thus always
    // holds n minus the number of seeds, so the loop condition guarantees that a candidate is left
    // to choose.
    inPool[0] = false;
    std::vector<IntPoint> centres{CandidateCentroid(candidates)};
    std::vector<IntPoint> seeds = centres;
    std::vector<int32_t> member(n, 0);
    double spread = 0.0;
    for (const GlintPairCandidate& c : candidates)
    {
        spread = std::max(spread, Distance(PositionOf(c), centres[0]));
    }
    while (spread > clusterRadius && seeds.size() < n && static_cast<int32_t>(seeds.size()) < kMaxGlintPairGroups)
    {
        // The pool point farthest from every seed; the first pool point when none is farther than 0.
        std::size_t chosen = n;
        double farthest = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            if (!inPool[i])
            {
                continue;
            }
            if (chosen == n)
            {
                chosen = i;
            }
            double nearest = std::numeric_limits<double>::infinity();
            for (const IntPoint s : seeds)
            {
                nearest = std::min(nearest, Distance(PositionOf(candidates[i]), s));
            }
            if (nearest > farthest)
            {
                farthest = nearest;
                chosen = i;
            }
        }
        inPool[chosen] = false;
        seeds.push_back(PositionOf(candidates[chosen]));
        // Refining begins again from the seeds, not from the centres of the previous round, so
        // each round depends on the seeds alone.
        spread = RefineClusters(candidates, seeds, centres, member, clusterRadius);
    }
    for (std::size_t c = 0; c < centres.size(); ++c)
    {
        std::size_t representative = n;
        double best = 0.0;
        double widthMismatch = 0.0;
        double heightMismatch = 0.0;
        int64_t members = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            if (member[i] != static_cast<int32_t>(c))
            {
                continue;
            }
            const GlintPairCandidate& m = candidates[i];
            const double d = Distance(PositionOf(m), centres[c]);
            // The member nearest the centre represents the group, the earliest on a tie, so the
            // glint positions come from one measured pair and not from an average.
            if (representative == n || d < best)
            {
                representative = i;
                best = d;
            }
            widthMismatch += SizeMismatch(m.firstBlob.right - m.firstBlob.left, m.secondBlob.right - m.secondBlob.left);
            heightMismatch +=
                SizeMismatch(m.firstBlob.bottom - m.firstBlob.top, m.secondBlob.bottom - m.secondBlob.top);
            ++members;
        }
        if (members == 0)
        {
            continue;
        }
        const GlintPairCandidate& r = candidates[representative];
        GlintPairGroup group;
        group.x = r.x;
        group.y = r.y;
        const IntPoint first = BlobCentre(r.firstBlob);
        const IntPoint second = BlobCentre(r.secondBlob);
        group.firstGlintX = first.x;
        group.firstGlintY = first.y;
        group.secondGlintX = second.x;
        group.secondGlintY = second.y;
        const double mw = widthMismatch / static_cast<double>(members);
        const double mh = heightMismatch / static_cast<double>(members);
        // Averaged over the members: widths of 5 and 6 with equal heights have mismatches of 0.2
        // and 0, giving 0.5 * (0.8 + 1.0) = 0.9.
        group.sizeScore = 0.5 * (std::max(0.0, 1.0 - mw) + std::max(0.0, 1.0 - mh));
        groups.push_back(group);
    }
    return groups;
}

// Walks the histogram once from dark to bright, looking for the pupil's peak, a second peak and
// the valley between, while counting pixels to relate grey levels to pupil areas. The midpoint of
// two peaks is preferred, then the valley, then the level at which a middling pupil area is
// reached.
GroupThreshold ChooseGroupThreshold(std::span<const int32_t, 256> h, int32_t smallestPupilArea,
                                    int32_t largestPupilArea, bool houghRule)
{
    // With areas of 78 and 5026 pixels this is 2552; `mid` becomes the last level before the count
    // exceeds it.
    const int64_t half = (static_cast<int64_t>(smallestPupilArea) + largestPupilArea) / 2;
    int64_t count = 0;
    int32_t mid = 0;
    bool midSet = false;
    int32_t cap = 255;
    bool capSet = false;
    int64_t peak = 0; // P
    int32_t peakBin = 0;
    int32_t p1 = 0;
    bool p1Set = false;
    int32_t p2 = 0;
    bool p2Set = false;
    int64_t valley = std::numeric_limits<int32_t>::max(); // V
    int32_t valleyBin = 0;
    int64_t rise = 0; // Q
    int32_t chosenValley = 0;
    int64_t low = 0;       // U
    int64_t secondTop = 0; // Q2
    int32_t secondBin = 0;
    for (int32_t b = 2; b <= 254; ++b)
    {
        // Averages three neighbouring bins so that a single spiky bin does not pass for a peak;
        // hence the loop stays one bin inside the histogram.
        const int64_t s = (static_cast<int64_t>(h[b - 1]) + h[b] + h[b + 1]) / 3;
        count += h[b];
        if (!midSet && count > half)
        {
            mid = b - 1;
            midSet = true;
        }
        if (!capSet && count > largestPupilArea)
        {
            cap = b - 1;
            capSet = true;
        }
        if (!p1Set)
        {
            if (s > peak)
            {
                peak = s;
                peakBin = b;
            }
            // The first peak is settled once the curve has dropped by more than 30 percent and
            // more pixels than the smallest pupil have been counted. With a peak of 300 at bin 40,
            // a value of 200 settles it at 40; a tiny dark speck fails the area condition.
            if (static_cast<double>(peak - s) > 0.3 * static_cast<double>(peak) && count > smallestPupilArea)
            {
                p1 = peakBin;
                p1Set = true;
                low = peak;
            }
            continue;
        }
        if (houghRule)
        {
            // Tracks the lowest value since the first peak. A later rise counts as a second peak
            // only above twice that value, so with a low of 50 it must exceed 100.
            if (s < low)
            {
                low = s;
            }
            else if (s > 2 * low && s > secondTop)
            {
                secondTop = s;
                secondBin = b;
            }
        }
        if (s > peak && !p2Set)
        {
            // This is the bin where the curve first climbs above the first peak, not the top of
            // the second one.
            p2 = b;
            p2Set = true;
        }
        else if (houghRule && !p2Set && static_cast<double>(secondTop - s) > 0.3 * static_cast<double>(secondTop))
        {
            p2 = secondBin;
            p2Set = true;
        }
        else if (s <= valley)
        {
            valley = s;
            valleyBin = b;
        }
        else if (s > rise)
        {
            // Remembers the valley that was current at the highest rise so far; a deeper valley
            // found later replaces it only if a still higher rise follows.
            rise = s;
            chosenValley = valleyBin;
        }
    }
    GroupThreshold result;
    if (p1Set && p2Set)
    {
        // Peaks at 40 and 120 give a threshold of 80.
        result.threshold = (p1 + p2) / 2;
        result.twoPeaks = true;
    }
    else if (chosenValley >= 1 && chosenValley <= 255)
    {
        result.threshold = chosenValley;
    }
    else if (mid >= 1 && mid <= 255)
    {
        result.threshold = mid;
    }
    // At a level above `cap` more pixels would be dark than the largest pupil has, so the
    // area-based level takes over.
    if (result.threshold > cap)
    {
        result.threshold = mid;
    }
    return result;
}

std::optional<CircleLeastSquares> FitCircleLeastSquares(std::span<const IntPoint> points)
{
    const std::size_t n = points.size();
    if (n < 3)
    {
        return std::nullopt;
    }
    double mx = 0.0;
    double my = 0.0;
    for (const IntPoint p : points)
    {
        // Coordinates are taken relative to the mean, which makes their plain sums vanish and
        // leaves two equations in the two centre coordinates.
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double suu = 0.0, svv = 0.0, suv = 0.0, suuu = 0.0, svvv = 0.0, suvv = 0.0, svuu = 0.0;
    for (const IntPoint p : points)
    {
        const double u = p.x - mx;
        const double v = p.y - my;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    // Points on one line make the system singular; rounding leaves a determinant of a few units in the last
    // place of its terms, which must not pass for a circle.
    const double det = suu * svv - suv * suv;
    // Measured against the size of its own terms, so the test works alike for small and large
    // outlines. Written as a negation, it also rejects NaN and a vertical or horizontal line,
    // where both sides are 0.
    if (!(std::fabs(det) > 1e-9 * suu * svv))
    {
        return std::nullopt;
    }
    const double r1 = (suuu + suvv) / 2.0;
    const double r2 = (svvv + svuu) / 2.0;
    // Cramer's rule for the centre relative to the mean. For the corners of a square of side 2 the
    // cubic sums cancel, so a and b are 0 and the radius is sqrt(8 / 4) = 1.41.
    const double a = (r1 * svv - suv * r2) / det;
    const double b = (suu * r2 - suv * r1) / det;
    const double cx = a + mx;
    const double cy = b + my;
    constexpr double kLimit = 2147483647.0;
    // A nearly straight arc can put the centre extremely far away; the conversion to int32_t below
    // needs a value within range.
    if (!(std::fabs(cx) < kLimit && std::fabs(cy) < kLimit))
    {
        return std::nullopt;
    }
    const double radius = std::sqrt(a * a + b * b + (suu + svv) / static_cast<double>(n));
    return CircleLeastSquares{{static_cast<int32_t>(cx), static_cast<int32_t>(cy)}, radius};
}

CircleFitResult FitPupilCircle(std::span<const uint8_t> edgeMap, int32_t width, int32_t height, double pixelsPerMm)
{
    std::vector<IntPoint> edges;
    // Collecting row by row gives the raster order that EdgeLabelling relies on.
    for (int32_t row = 0; row < height; ++row)
    {
        for (int32_t column = 0; column < width; ++column)
        {
            if (edgeMap[static_cast<std::size_t>(row) * width + column] > kEdgePixelLevel)
            {
                edges.push_back({column, row});
            }
        }
    }
    if (edges.empty())
    {
        return {};
    }
    EdgeLabelling labelling;
    const int32_t counter = labelling.Run(edges, width, height);
    // Indexed by final label. Entry 0 and the labels that were joined into smaller ones stay empty
    // and are skipped below.
    std::vector<std::vector<IntPoint>> components(static_cast<std::size_t>(counter));
    for (std::size_t i = 0; i < edges.size(); ++i)
    {
        components[static_cast<std::size_t>(labelling.FinalLabel(i))].push_back(edges[i]);
    }
    std::vector<double> angles;
    CircleFitResult first;
    bool haveFirst = false;
    CircleFitResult best;
    for (int32_t label = 1; label < counter; ++label)
    {
        if (components[label].empty())
        {
            continue;
        }
        const CircleFitResult fit = ScoreComponent(components[label], pixelsPerMm, angles);
        if (!haveFirst)
        {
            first = fit;
            haveFirst = true;
        }
        if (fit.score > best.score)
        {
            best = fit;
        }
    }
    // When nothing scored, the first component's result is returned; if that fit failed as well,
    // its radius is 0.
    return best.score > 0.0 ? best : first;
}

// Marks the two ends of dark segments along rows and columns; it never clears the map, so the
// caller passes a zeroed one.
void MarkPupilEdgePoints(std::span<const uint8_t> cutOut, int32_t width, int32_t height, int32_t threshold,
                         double pixelsPerMm, int32_t brightLevel, std::span<uint8_t> map)
{
    if (width <= 0 || height <= 0 || !(pixelsPerMm > 0.0) || !std::isfinite(pixelsPerMm))
    {
        return;
    }
    // A window holds at least the pixel it starts at.
    const int32_t window = std::max(1, TruncToInt(pixelsPerMm));
    // Positions in the joined row sequence are int32_t, so the pixel count must fit.
    if (static_cast<int64_t>(width) * height > std::numeric_limits<int32_t>::max())
    {
        return;
    }
    const int32_t n = width * height;
    const auto rows = [&](int32_t i) { return static_cast<int32_t>(cutOut[i]); };
    const SegmentEdgeTest<decltype(rows)> rowTest(rows, n, threshold, window, pixelsPerMm, brightLevel);
    // The rows are read as one sequence of width * height pixels, so windows and segments run on
    // from the end of one row to the start of the next, and a row may contribute several segments.
    FindDarkSegments(rowTest, 1, false,
                     [&](int32_t e, int32_t r)
                     {
                         map[e] = 255;
                         map[r] = 255;
                     });
    for (int32_t column = 0; column < width; ++column)
    {
        const auto down = [&](int32_t i) { return static_cast<int32_t>(cutOut[i * width + column]); };
        const SegmentEdgeTest<decltype(down)> columnTest(down, height, threshold, window, pixelsPerMm, brightLevel);
        // Each column is a sequence of its own and ends after its first segment attempt.
        FindDarkSegments(columnTest, column == 0 ? 1 : 0, true,
                         [&](int32_t e, int32_t r)
                         {
                             map[e * width + column] = 255;
                             map[r * width + column] = 255;
                         });
    }
}

CircleFitResult FitPupilCircleHough(std::span<const uint8_t> map, int32_t width, int32_t height, double pixelsPerMm)
{
    // Built on the first call and only read afterwards; the 600 angles are 0.6 degrees apart.
    static const auto kTables = []
    {
        std::array<std::array<double, kHoughAngleCount>, 2> t{};
        for (int32_t k = 0; k < kHoughAngleCount; ++k)
        {
            const double angle = 2.0 * std::numbers::pi * k / kHoughAngleCount;
            t[0][k] = std::cos(angle);
            t[1][k] = std::sin(angle);
        }
        return t;
    }();
    const double p = pixelsPerMm;
    if (width <= 0 || height <= 0 || !(p > 0.0) || !std::isfinite(p))
    {
        return {};
    }
    std::vector<IntPoint> points;
    for (int32_t row = 0; row < height; ++row)
    {
        for (int32_t column = 0; column < width; ++column)
        {
            if (map[static_cast<std::size_t>(row) * width + column] != 0)
            {
                points.push_back({column, row});
            }
        }
    }
    if (points.empty())
    {
        return {};
    }
    // One cell per possible centre; the array is reused for each radius.
    std::vector<uint32_t> votes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    HoughVoteOffsets offsets;
    std::vector<double> angles;
    CircleFitResult best;
    const double step = kHoughRadiusStepMm * p;
    const double largest = kLargestHoughRadiusMm * p;
    double r = kSmallestHoughRadiusMm * p;
    // The radius grows by repeated addition, so its rounding decides whether 6 mm is the 25th or 26th radius;
    // the integer count bounds the loop.
    for (int32_t radius = 0; r <= largest && radius < kMostHoughRadii; ++radius, r += step) // NOLINT(cert-flp30-c)
    {
        // Offsets depend on the radius but not on the point, so they are prepared once and then
        // applied to all points.
        offsets.Build(r, kTables[0], kTables[1], width, height);
        for (const IntPoint pt : points)
        {
            offsets.Vote(pt, width, height, votes);
        }
        // The earliest cell in raster order is taken when several share the highest count.
        const auto top = std::max_element(votes.begin(), votes.end());
        const auto cell = static_cast<int32_t>(top - votes.begin());
        // At a width of 150, cell 11325 is column 75 of row 75.
        const IntPoint centre{cell % width, cell / width};
        // Votes of one radius must not leak into the next.
        std::fill(votes.begin(), votes.end(), 0);
        double deviations = 0.0;
        angles.clear();
        for (const IntPoint pt : points)
        {
            const double deviation = std::fabs(Distance(pt, centre) - r);
            // At a radius of 20 pixels, points less than 5 pixels off the circle count; the others
            // lower the score only through the share.
            if (deviation < kInlierBand * r)
            {
                deviations += deviation;
                angles.push_back(
                    std::atan2(static_cast<double>(pt.y) - centre.y, static_cast<double>(pt.x) - centre.x));
            }
        }
        // Without inliers the divisions below would have a zero divisor, so this radius is passed
        // over.
        if (angles.empty())
        {
            continue;
        }
        const auto inliers = static_cast<double>(angles.size());
        const double share = inliers / static_cast<double>(points.size());
        // A mean deviation of 1 pixel at radius 20 gives 1 - 1/5 = 0.8. With 60 percent of the
        // points as inliers and 70 percent of the circle covered, the score is 2.1 out of 3.
        const double closeness = 1.0 - deviations / (kInlierBand * r * inliers);
        const double score = closeness + share + AngleCoverage(angles);
        // On equal scores the smaller radius stays, since radii are tried in rising order.
        if (score > best.score)
        {
            best = {centre.x, centre.y, r, score};
        }
    }
    return best;
}
namespace
{
uint8_t Median3(uint8_t a, uint8_t b, uint8_t c)
{
    // For 9, 4, 6: the smaller of the first pair is 4, the larger one capped by the third is 6,
    // and the greater of the two is the median 6.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

/// The median of the neighbours inside the cut-out: the upper middle one of an even count.
uint8_t BorderMedian(const RectView& cut, int32_t row, int32_t column)
{
    std::array<uint8_t, 9> values{};
    int32_t count = 0;
    for (int32_t r = std::max(0, row - 1); r <= std::min(cut.height - 1, row + 1); ++r)
    {
        for (int32_t c = std::max(0, column - 1); c <= std::min(cut.width - 1, column + 1); ++c)
        {
            values[count++] = cut.At(r, c);
        }
    }
    std::sort(values.begin(), values.begin() + count);
    // A corner has 4 values and takes index 2, a border pixel has 6 and takes index 3.
    return values[count / 2];
}
} // namespace

// `out` must hold width * height bytes and must not overlap the pixels behind `cut`, which are
// still read after neighbouring results have been written.
void MedianFilterCutOut(const RectView& cut, std::span<uint8_t> out)
{
    const int32_t w = cut.width;
    const int32_t h = cut.height;
    if (w <= 0 || h <= 0)
    {
        return;
    }
    const auto at = [&](int32_t row, int32_t column) -> uint8_t&
    { return out[static_cast<std::size_t>(row) * w + column]; };
    // Covers the border, where fewer than nine neighbours exist. In a cut-out one pixel wide or
    // high both writes hit the same pixel with the same value.
    for (int32_t row = 0; row < h; ++row)
    {
        at(row, 0) = BorderMedian(cut, row, 0);
        at(row, w - 1) = BorderMedian(cut, row, w - 1);
    }
    for (int32_t column = 1; column + 1 < w; ++column)
    {
        at(0, column) = BorderMedian(cut, 0, column);
        at(h - 1, column) = BorderMedian(cut, h - 1, column);
    }
    // Inside, with each column's three pixels sorted, the median of nine is the median of the largest of the
    // three smallest, the median of the three middle ones and the smallest of the three largest.
    std::vector<uint8_t> low(static_cast<std::size_t>(w));
    std::vector<uint8_t> mid(static_cast<std::size_t>(w));
    std::vector<uint8_t> high(static_cast<std::size_t>(w));
    // Cut-outs under three rows or columns have no inner pixels and are finished by now.
    for (int32_t row = 1; row + 1 < h; ++row)
    {
        // Sorting each column once per row lets three neighbouring windows share the work.
        for (int32_t column = 0; column < w; ++column)
        {
            uint8_t a = cut.At(row - 1, column);
            uint8_t b = cut.At(row, column);
            uint8_t c = cut.At(row + 1, column);
            if (a > b)
            {
                std::swap(a, b);
            }
            if (b > c)
            {
                std::swap(b, c);
            }
            if (a > b)
            {
                std::swap(a, b);
            }
            low[column] = a;
            mid[column] = b;
            high[column] = c;
        }
        for (int32_t column = 1; column + 1 < w; ++column)
        {
            // For columns (1, 5, 9), (2, 6, 7) and (3, 4, 8) the three values are 3, 5 and 7, and
            // their median 5 is also the median of all nine.
            const uint8_t lows = std::max({low[column - 1], low[column], low[column + 1]});
            const uint8_t mids = Median3(mid[column - 1], mid[column], mid[column + 1]);
            const uint8_t highs = std::min({high[column - 1], high[column], high[column + 1]});
            at(row, column) = Median3(lows, mids, highs);
        }
    }
}
} // namespace VDNB2
