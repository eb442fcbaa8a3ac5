#pragma once
// The steps that the glint-pair-first finders are made of, and their records. Coordinates are relative to
// the search rectangle unless a step says that they belong to a cut-out.
#include "imageproc/GlintPairFinder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace VDNB2
{
/// The part of an image inside a search rectangle that lies inside the image; rows `stride` bytes apart.
struct RectView
{
    const uint8_t* origin = nullptr; ///< the rectangle's top-left pixel
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;

    uint8_t At(int32_t row, int32_t column) const { return origin[static_cast<std::ptrdiff_t>(row) * stride + column]; }
};

/// Bounds of a glint blob. `right` is `left` plus the length of the blob's longest run.
struct GlintBlobBox
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0; ///< last row plus one

    bool operator==(const GlintBlobBox&) const = default;
};

/// One glint-gap-glint hit of the row scan.
struct GlintPairCandidate
{
    int32_t x = 0;        ///< middle of the gap, set by the clustering
    int32_t y = 0;        ///< the row, set by the clustering
    int32_t gapStart = 0; ///< first column after the first glint run
    int32_t gapEnd = 0;   ///< first column of the second glint run
    int32_t row = 0;
    GlintBlobBox firstBlob;
    GlintBlobBox secondBlob;
};

/// The summary of one cluster of candidates.
struct GlintPairGroup
{
    int32_t x = 0; ///< the representative's position, then the fitted pupil centre
    int32_t y = 0;
    int32_t firstGlintX = 0;
    int32_t firstGlintY = 0;
    int32_t secondGlintX = 0;
    int32_t secondGlintY = 0;
    int32_t pupilX = 0;
    int32_t pupilY = 0;
    double radius = 0.0;    ///< written by the Hough fit only
    double sizeScore = 0.0; ///< how well the two glints agree in size over the cluster, 0 to 1
    double pairScore = 0.0; ///< how well another group lies one mean eye distance away, 0 to 1
    double twoPeakFlag = 0.0;
};

/// A fitted circle in cut-out coordinates; radius 0.0 when there is none.
struct CircleFitResult
{
    int32_t x = 0;
    int32_t y = 0;
    double radius = 0.0;
    double score = 0.0;

    bool operator==(const CircleFitResult&) const = default;
};

struct IntPoint
{
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const IntPoint&) const = default;
};

struct CircleLeastSquares
{
    IntPoint centre;
    double radius = 0.0;
};

/// The longest cluster refinement and the most groups that one run forms; images far from any eye (noise)
/// could otherwise keep the clustering going for a very long time.
inline constexpr int32_t kMaxGlintPairGroups = 32;
inline constexpr int32_t kMaxClusterRefinePasses = 100;
/// The most candidates that one run keeps; later hits in scan order are ignored.
inline constexpr int32_t kMaxGlintPairCandidates = 4096;

/// Reads every row of `view` for glint, gap, glint and returns the hits whose glints grow into small blobs,
/// in scan order.
std::vector<GlintPairCandidate> ScanRowsForGlintPairs(const RectView& view, const GlintFinderScale& scale);

/// The blob of pixels at or above `brightLevel` grown from a seed: each row's run, then the row below
/// (above) at the run's centre. Growth stops once the blob is `sizeLimit` wide or high, since such a blob is
/// never a glint. A seed that is not bright gives {width, width, height, 1}.
GlintBlobBox GrowGlintBlob(const RectView& view, int32_t seedRow, int32_t seedColumn, int32_t brightLevel,
                           int32_t sizeLimit);

/// The mean position of the candidates, truncated; (0, 0) for none.
IntPoint CandidateCentroid(std::span<const GlintPairCandidate> candidates);

/// Groups the candidates by the middle of their gap, adding clusters until none is wider than
/// `clusterRadius`, and summarises each cluster.
std::vector<GlintPairGroup> ClusterGlintPairs(std::vector<GlintPairCandidate> candidates, int32_t clusterRadius);

/// Each pixel of `out` (`cut`'s size) becomes the median of its 3 x 3 neighbours inside the cut-out, the upper
/// of the two middle values when their number is even.
void MedianFilterCutOut(const RectView& cut, std::span<uint8_t> out);

/// The threshold of one cut-out's histogram, and whether it showed two peaks.
struct GroupThreshold
{
    int32_t threshold = 0;
    bool twoPeaks = false;
};
/// `houghRule` adds the second-peak rule of the Hough finder.
GroupThreshold ChooseGroupThreshold(std::span<const int32_t, 256> histogram, int32_t smallestPupilArea,
                                    int32_t largestPupilArea, bool houghRule);

/// The algebraic least-squares circle; none when the points do not determine one.
std::optional<CircleLeastSquares> FitCircleLeastSquares(std::span<const IntPoint> points);

/// The best circle through the connected components of the edge pixels (above 250) of a cut-out.
CircleFitResult FitPupilCircle(std::span<const uint8_t> edgeMap, int32_t width, int32_t height, double pixelsPerMm);

/// Marks with 255 in `map` the two ends of every dark segment of 1 to 12 mm across the cut-out's rows (read
/// as one sequence) and, one at most a column, down its columns.
void MarkPupilEdgePoints(std::span<const uint8_t> cutOut, int32_t width, int32_t height, int32_t threshold,
                         double pixelsPerMm, int32_t brightLevel, std::span<uint8_t> map);

/// The circle of radius 1 to 6 mm through the most marked points, by voting.
CircleFitResult FitPupilCircleHough(std::span<const uint8_t> map, int32_t width, int32_t height, double pixelsPerMm);
} // namespace VDNB2
