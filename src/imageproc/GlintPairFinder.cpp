/*
 * Turns a search rectangle into one eye: clips the rectangle to the image, has the row scan
 * propose glint pairs, clusters them into groups, then gives each group a cut-out, a threshold and
 * a pupil fit. The group with the highest sum of scores becomes the eye, provided its pupil was
 * fitted. Both public finders run through the same function and differ in the fit and in the
 * threshold rule that goes with it. Three coordinate systems meet here: groups are held in
 * rectangle coordinates, fits in cut-out coordinates and the result in image coordinates.
 */
#include "imageproc/GlintPairFinder.h"

#include "imageproc/GlintPairSteps.h"
#include "imageproc/ImageRounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr double kShortestGlintMm = 0.3;
constexpr double kLongestGlintMm = 2.0;
constexpr double kShortestGapMm = 0.3;
constexpr double kLongestGapMm = 4.0;
constexpr uint8_t kMaskOn = 255;
constexpr int32_t kMaskStep = 50; // mask values differ by more than this across an edge
constexpr uint8_t kEdgeOn = 255;

// Selects the pupil fit and also the threshold rule, since FindEye hands the Hough choice on to
// ChooseGroupThreshold as `houghRule`.
enum class PupilFit
{
    MaskEdge,
    Hough
};

bool UsableScale(double pixelsPerMm)
{
    // NaN fails the comparison; infinity passes it and needs the second test.
    return pixelsPerMm > 0.0 && std::isfinite(pixelsPerMm);
}

int32_t DiscArea(double pixelsPerMm, double diameterMm)
{
    // At 10 pixels per mm an 8 mm pupil has a radius of 40 pixels and an area of 5026; a 1 mm
    // pupil gives 78.
    const double radius = pixelsPerMm * diameterMm / 2.0;
    return TruncToInt(std::numbers::pi * radius * radius);
}

/// Where a group's cut-out lies: its corner in rectangle coordinates and its size, always inside the image.
struct CutOutPlace
{
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// The W x H cut-out centred on the group where the rectangle allows: at least half a cut-out from the
/// rectangle's top and left, and ending one pixel short of its bottom and right. A rectangle too small for
/// that, at the image border, would place it partly outside the image; it is then moved inside, and an image
/// smaller than a cut-out gives a cut-out of the image's size.
CutOutPlace PlaceCutOut(const GlintPairGroup& group, const SearchRect& rect, const GrayImageView& image,
                        const GlintFinderScale& scale)
{
    // Both values are used as the full size of the cut-out, not as half of it.
    const int64_t w = std::max(0, scale.halfSearchWidth);
    const int64_t h = std::max(0, scale.halfSearchHeight);
    int64_t cx = group.x;
    int64_t cy = group.y;
    // With a 150-pixel cut-out in a 400-pixel rectangle the centre stays within 75 to 324, so the
    // cut-out ends at 399 at the latest. Where the rectangle is smaller than the cut-out, the
    // order of the limits decides: in y the maximum is applied last and the cut-out keeps to the
    // rectangle's bottom, in x the minimum is applied last and it keeps to the left side.
    cy = std::max(cy, h / 2);
    if (cy >= rect.height - h / 2)
    {
        cy = rect.height - h / 2 - 1;
    }
    if (cx >= rect.width - w / 2)
    {
        cx = rect.width - w / 2 - 1;
    }
    cx = std::max(cx, w / 2);
    CutOutPlace place;
    place.width = static_cast<int32_t>(std::min<int64_t>(w, image.width));
    place.height = static_cast<int32_t>(std::min<int64_t>(h, image.height));
    // The size was cut to the image first, so the upper bound of the clamp cannot fall below 0.
    const int64_t left = std::clamp<int64_t>(rect.left + cx - w / 2, 0, image.width - place.width);
    const int64_t top = std::clamp<int64_t>(rect.top + cy - h / 2, 0, image.height - place.height);
    // Negative when the cut-out begins left of the rectangle, which is valid: adding rect.left
    // again gives a column of the image.
    place.x0 = static_cast<int32_t>(left - rect.left);
    place.y0 = static_cast<int32_t>(top - rect.top);
    return place;
}

/// The buffers of the group steps, sized once per run.
struct GroupBuffers
{
    std::vector<uint8_t> cutOut;
    std::vector<uint8_t> map; ///< mask, then edges; or the marked edge points
    std::vector<uint8_t> edges;
    std::array<int32_t, 256> histogram{};
};

/// Copies the cut-out and counts the histogram of its raw pixels; with `median` each pixel becomes the
/// median of its 3 x 3 neighbours inside the cut-out (the upper middle one of an even count).
void CopyCutOut(const GrayImageView& image, int32_t left, int32_t top, int32_t width, int32_t height, bool median,
                GroupBuffers& buffers)
{
    buffers.histogram.fill(0);
    buffers.cutOut.resize(static_cast<std::size_t>(width) * height);
    // This view reads the image itself, so the median below can overwrite the cut-out buffer
    // without changing its own input.
    const RectView cut{image.pixels + static_cast<std::size_t>(top) * image.width + left, image.width, width, height};
    for (int32_t row = 0; row < height; ++row)
    {
        uint8_t* out = buffers.cutOut.data() + static_cast<std::size_t>(row) * width;
        for (int32_t column = 0; column < width; ++column)
        {
            out[column] = cut.At(row, column);
            ++buffers.histogram[out[column]];
        }
    }
    if (median)
    {
        MedianFilterCutOut(cut, buffers.cutOut);
    }
}

/// The mask-edge fit of a cut-out: a two-level mask at the threshold and the pixels where it steps.
CircleFitResult FitMaskEdge(int32_t width, int32_t height, int32_t threshold, double pixelsPerMm, GroupBuffers& buffers)
{
    const std::size_t size = static_cast<std::size_t>(width) * height;
    buffers.map.resize(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        // A pixel equal to the threshold counts as dark. Bright spots inside the pupil get
        // outlines as well; FitPupilCircle scores each connected outline separately.
        buffers.map[i] = buffers.cutOut[i] > threshold ? kMaskOn : 0;
    }
    buffers.edges.assign(size, 0);
    const auto mask = [&](int32_t row, int32_t column)
    { return static_cast<int32_t>(buffers.map[static_cast<std::size_t>(row) * width + column]); };
    // The outermost rows and columns are left without edges because the tests read neighbours on
    // both sides.
    for (int32_t row = 1; row + 1 < height; ++row)
    {
        for (int32_t column = 1; column + 1 < width; ++column)
        {
            // The vertical test pairs the pixel below and to the left with the pixel above.
            const bool vertical = std::abs(mask(row + 1, column - 1) - mask(row - 1, column)) > kMaskStep;
            // Comparing the two neighbours marks both sides of a step: for mask values 0, 0, 255,
            // 255 the two middle pixels become edges, so outlines are two pixels thick.
            const bool horizontal = std::abs(mask(row, column + 1) - mask(row, column - 1)) > kMaskStep;
            if (vertical || horizontal)
            {
                buffers.edges[static_cast<std::size_t>(row) * width + column] = kEdgeOn;
            }
        }
    }
    return FitPupilCircle(buffers.edges, width, height, pixelsPerMm);
}

CircleFitResult FitHough(int32_t width, int32_t height, int32_t threshold, const GlintFinderScale& scale,
                         GroupBuffers& buffers)
{
    // MarkPupilEdgePoints only sets points, so the map of the previous group has to be cleared
    // first.
    buffers.map.assign(static_cast<std::size_t>(width) * height, 0);
    MarkPupilEdgePoints(buffers.cutOut, width, height, threshold, scale.pixelsPerMmX, scale.brightLevel, buffers.map);
    return FitPupilCircleHough(buffers.map, width, height, scale.pixelsPerMmX);
}

double PairScore(const std::vector<GlintPairGroup>& groups, std::size_t self, double eyeDistance)
{
    // A lone group has no partner to measure. The negated comparison also turns away NaN, and the
    // distance is a divisor below.
    if (groups.size() < 2 || !(eyeDistance > 0.0))
    {
        return 0.0;
    }
    double closest = std::numeric_limits<double>::infinity();
    for (std::size_t other = 0; other < groups.size(); ++other)
    {
        if (other == self)
        {
            continue;
        }
        const int64_t dx = static_cast<int64_t>(groups[self].x) - groups[other].x;
        const int64_t dy = static_cast<int64_t>(groups[self].y) - groups[other].y;
        const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        // Only the partner that comes closest to the expected distance counts. With 625 pixels
        // expected, a group 500 pixels away is off by 125 and scores 1 - 125/625 = 0.8; a distance
        // of 1250 or more scores 0.
        closest = std::min(closest, std::fabs(distance - eyeDistance));
    }
    return std::max(0.0, 1.0 - closest / eyeDistance);
}

bool FindEye(const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& wanted, bool median,
             PupilFit fit, GlintFirstResult& result)
{
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0)
    {
        return false;
    }
    // The part of the rectangle inside the image.
    const int64_t left = std::max<int64_t>(wanted.left, 0);
    const int64_t top = std::max<int64_t>(wanted.top, 0);
    // The sum is formed in 64 bits so that a large left edge plus a large width cannot overflow; a
    // negative width counts as 0 and leads to the empty case below.
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(wanted.left) + std::max(wanted.width, 0), image.width);
    const int64_t bottom =
        std::min<int64_t>(static_cast<int64_t>(wanted.top) + std::max(wanted.height, 0), image.height);
    if (right <= left || bottom <= top)
    {
        return false;
    }
    const SearchRect rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                          static_cast<int32_t>(bottom - top)};
    const RectView view{image.pixels + static_cast<std::size_t>(rect.top) * image.width + rect.left, image.width,
                        rect.width, rect.height};

    std::vector<GlintPairCandidate> candidates = ScanRowsForGlintPairs(view, scale);
    if (candidates.empty())
    {
        return false;
    }
    // The longest glint run serves as cluster radius: candidates from neighbouring rows of the
    // same glint pair fall together.
    std::vector<GlintPairGroup> groups = ClusterGlintPairs(std::move(candidates), scale.brightRunMax);

    GroupBuffers buffers;
    std::vector<bool> fitted(groups.size(), false);
    std::size_t best = 0;
    double bestTotal = 0.0;
    double bestRadius = 0.0;
    bool thresholdFound = false;
    int32_t threshold = 0;
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        GlintPairGroup& group = groups[g];
        const CutOutPlace place = PlaceCutOut(group, rect, image, scale);
        CopyCutOut(image, rect.left + place.x0, rect.top + place.y0, place.width, place.height, median, buffers);
        const GroupThreshold chosen = ChooseGroupThreshold(buffers.histogram, scale.smallestPupilArea,
                                                           scale.largestPupilArea, fit == PupilFit::Hough);
        group.twoPeakFlag = chosen.twoPeaks ? 1.0 : 0.0;
        CircleFitResult f;
        double fitScore = 0.0;
        if (fit == PupilFit::MaskEdge)
        {
            f = FitMaskEdge(place.width, place.height, chosen.threshold, scale.pixelsPerMmX, buffers);
            fitScore = f.score;
            // A centre off the image's last column or row is pulled back onto it and earns nothing.
            const int64_t lastColumn = static_cast<int64_t>(image.width) - 1 - rect.left - place.x0;
            // Both limits are the image's last column and row in cut-out coordinates. With an
            // image 640 wide, rect.left 100 and x0 50, the last column is 640 - 1 - 100 - 50 =
            // 489. The least-squares centre may lie outside the cut-out, so it needs this check;
            // the group keeps its other scores.
            const int64_t lastRow = static_cast<int64_t>(image.height) - 1 - rect.top - place.y0;
            if (f.x < 0)
            {
                f.x = 0;
                fitScore = 0.0;
            }
            else if (f.x > lastColumn)
            {
                f.x = static_cast<int32_t>(lastColumn);
                fitScore = 0.0;
            }
            if (f.y < 0)
            {
                f.y = 0;
                fitScore = 0.0;
            }
            else if (f.y > lastRow)
            {
                f.y = static_cast<int32_t>(lastRow);
                fitScore = 0.0;
            }
        }
        else
        {
            f = FitHough(place.width, place.height, chosen.threshold, scale, buffers);
            group.radius = f.radius;
            fitScore = f.score;
            if (f.x < 0 || f.x > image.width)
            {
                f.x = 0;
                fitScore = 0.0;
            }
            if (f.y < 0 || f.y > image.height)
            {
                f.y = 0;
                fitScore = 0.0;
            }
        }
        // A radius of 0 is how both fits report that they found no circle.
        fitted[g] = f.radius > 0.0;
        // The group moves from its glint gap to its pupil before it is paired. Groups earlier in
        // the list already stand at their pupils, later ones still at their gaps.
        group.x = group.pupilX = place.x0 + f.x;
        group.y = group.pupilY = place.y0 + f.y;
        group.pairScore = PairScore(groups, g, scale.meanEyeDistancePx);
        // The first three terms reach at most 1 each and the fit score at most 3, so a good fit
        // weighs as much as the rest together.
        const double total = group.pairScore + group.sizeScore + group.twoPeakFlag + fitScore;
        // On a tie the earlier group stays. If no total exceeds 0, group 0 remains chosen, with
        // radius 0 and no threshold.
        if (total > bestTotal)
        {
            bestTotal = total;
            best = g;
            bestRadius = f.radius;
            threshold = chosen.threshold;
            thresholdFound = true;
        }
    }
    // A pair without a fitted pupil is no eye: its pupil would only be the cut-out's corner.
    if (!fitted[best])
    {
        return false;
    }
    const GlintPairGroup& eye = groups[best];
    // From here on `result` is written, after the last failure return.
    result.firstGlintX = static_cast<double>(eye.firstGlintX) + rect.left;
    result.firstGlintY = static_cast<double>(eye.firstGlintY) + rect.top;
    result.secondGlintX = static_cast<double>(eye.secondGlintX) + rect.left;
    result.secondGlintY = static_cast<double>(eye.secondGlintY) + rect.top;
    result.pupilX = static_cast<double>(eye.pupilX) + rect.left;
    result.pupilY = static_cast<double>(eye.pupilY) + rect.top;
    // The one pixel radius is expressed on both scales: 30 pixels at 10 and 12 pixels per mm give
    // 3.0 and 2.5 mm.
    result.radius = UsableScale(scale.pixelsPerMmX) ? bestRadius / scale.pixelsPerMmX : 0.0;
    result.secondRadius = UsableScale(scale.pixelsPerMmY) ? bestRadius / scale.pixelsPerMmY : 0.0;
    if (thresholdFound)
    {
        result.thresholdFound = true;
        result.pupilThreshold = threshold;
    }
    return true;
}
} // namespace

GlintFinderScale MakeGlintFinderScale(double pixelsPerMmX, double pixelsPerMmY, double trackingWidthMm,
                                      double trackingHeightMm, double meanEyeDistanceMm, double smallestPupilMm,
                                      double largestPupilMm)
{
    GlintFinderScale scale;
    if (!UsableScale(pixelsPerMmX) || !UsableScale(pixelsPerMmY))
    {
        // The defaults have zero run lengths, for which ScanRowsForGlintPairs returns no
        // candidates.
        return scale;
    }
    scale.pixelsPerMmX = pixelsPerMmX;
    scale.pixelsPerMmY = pixelsPerMmY;
    // At 10 pixels per mm this gives glint runs of 3 to 20 pixels and gaps of 3 to 40; with the
    // default arguments the cut-out is 150 x 150 pixels and the mean eye distance 625.
    scale.brightRunMin = TruncToInt(pixelsPerMmX * kShortestGlintMm);
    scale.brightRunMax = TruncToInt(pixelsPerMmX * kLongestGlintMm);
    scale.darkRunMin = TruncToInt(pixelsPerMmX * kShortestGapMm);
    scale.darkRunMax = TruncToInt(pixelsPerMmX * kLongestGapMm);
    // Areas use the x scale alone, as do the run lengths and the fits.
    scale.largestPupilArea = DiscArea(pixelsPerMmX, largestPupilMm);
    scale.smallestPupilArea = DiscArea(pixelsPerMmX, smallestPupilMm);
    scale.halfSearchWidth = TruncToInt(pixelsPerMmX * trackingWidthMm * 0.5);
    scale.halfSearchHeight = TruncToInt(pixelsPerMmY * trackingHeightMm * 0.5);
    scale.meanEyeDistancePx = pixelsPerMmX * meanEyeDistanceMm;
    return scale;
}

bool ScanGlintPairs(const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& rect,
                    bool medianFilter, GlintFirstResult& result)
{
    return FindEye(image, scale, rect, medianFilter, PupilFit::MaskEdge, result);
}

bool ScanGlintPairsHough(const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& rect,
                         bool medianFilter, GlintFirstResult& result)
{
    return FindEye(image, scale, rect, medianFilter, PupilFit::Hough, result);
}
} // namespace VDNB2
