// The steps of the glint-pair-first finders on small hand-made rows, histograms and edge maps.
#include "imageproc/GlintPairSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace VDNB2
{
namespace
{
struct Canvas
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    Canvas(int32_t w, int32_t h, uint8_t grey) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, grey) {}
    RectView View() const { return {pixels.data(), width, width, height}; }
    uint8_t& At(int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t grey)
    {
        for (int32_t r = y; r < y + h; ++r)
        {
            for (int32_t c = x; c < x + w; ++c)
            {
                At(c, r) = grey;
            }
        }
    }
};

// At 10 px/mm: glint runs of 3 to 20 pixels, gaps of 3 to 40.
GlintFinderScale TenPerMm()
{
    return MakeGlintFinderScale(10.0, 10.0);
}

struct RowCase
{
    const char* what;
    int32_t firstRun;
    int32_t gap;
    uint8_t gapGrey;
    int32_t secondRun;
    int32_t tail; ///< dark pixels after the second run
    std::size_t candidates;
};

TEST(GlintPairStepsTest, RowScanLimits)
{
    const RowCase cases[] = {
        {"plain pair", 5, 10, 20, 5, 10, 1},
        {"first run of the longest glint length starts nothing", 20, 10, 20, 5, 10, 0},
        {"first run one shorter", 19, 10, 20, 5, 10, 1},
        {"second run one shorter than the longest glint length", 5, 10, 20, 19, 10, 1},
        {"second run of the longest glint length passes the run but not the blob size", 5, 10, 20, 20, 10, 0},
        {"second run too short", 5, 10, 20, 2, 10, 0},
        {"gap of mean grey 125", 5, 10, 125, 5, 10, 0},
        {"gap of mean grey 124", 5, 10, 124, 5, 10, 1},
        {"gap too short", 5, 2, 20, 5, 10, 0},
        {"longest gap", 5, 40, 20, 5, 10, 1},
        {"gap too long", 5, 41, 20, 5, 10, 0},
        {"second run reaching the right edge", 5, 10, 20, 5, 0, 0},
    };
    for (const RowCase& c : cases)
    {
        Canvas row(10 + c.firstRun + c.gap + c.secondRun + c.tail, 1, 0);
        row.Fill(10, 0, c.firstRun, 1, 255);
        row.Fill(10 + c.firstRun, 0, c.gap, 1, c.gapGrey);
        row.Fill(10 + c.firstRun + c.gap, 0, c.secondRun, 1, 250);
        const std::vector<GlintPairCandidate> found = ScanRowsForGlintPairs(row.View(), TenPerMm());
        ASSERT_EQ(found.size(), c.candidates) << c.what;
        if (!found.empty())
        {
            EXPECT_EQ(found[0].gapStart, 10 + c.firstRun) << c.what;
            EXPECT_EQ(found[0].gapEnd, 10 + c.firstRun + c.gap) << c.what;
            EXPECT_EQ(found[0].firstBlob, (GlintBlobBox{10, 10 + c.firstRun, 0, 1})) << c.what;
        }
    }
}

TEST(GlintPairStepsTest, GapPixelsOfTheBrightLevelStayInTheGapButBrighterOnesEndIt)
{
    Canvas row(60, 1, 0);
    row.Fill(10, 0, 5, 1, 255);
    row.Fill(25, 0, 5, 1, 255);
    row.At(20, 0) = 240;
    ASSERT_EQ(ScanRowsForGlintPairs(row.View(), TenPerMm()).size(), 1u);
    row.At(20, 0) = 241;
    EXPECT_TRUE(ScanRowsForGlintPairs(row.View(), TenPerMm()).empty());
}

// The scan skips dark pixels many at a time; a pair must be found wherever it lies against that stride and
// whatever the bright level.
TEST(GlintPairStepsTest, PairIsFoundAtEveryAlignmentAndBrightLevel)
{
    struct Levels
    {
        int32_t bright;
        uint8_t glint;
        uint8_t gap;
        uint8_t background;
    };
    for (const Levels l : {Levels{240, 240, 20, 239}, Levels{200, 200, 20, 199}, Levels{100, 100, 20, 99},
                           Levels{129, 129, 30, 128}, Levels{1, 1, 0, 0}})
    {
        GlintFinderScale scale = TenPerMm();
        scale.brightLevel = l.bright;
        scale.darkCeiling = l.bright - 1;
        for (int32_t offset = 0; offset < 70; ++offset)
        {
            Canvas row(offset + 40, 1, l.background);
            row.Fill(offset, 0, 4, 1, l.glint);
            row.Fill(offset + 4, 0, 6, 1, l.gap);
            row.Fill(offset + 10, 0, 4, 1, l.glint);
            row.Fill(offset + 14, 0, 26, 1, l.gap);
            const std::vector<GlintPairCandidate> found = ScanRowsForGlintPairs(row.View(), scale);
            ASSERT_EQ(found.size(), 1u) << l.bright << " at " << offset;
            EXPECT_EQ(found[0].gapStart, offset + 4);
        }
    }
}

TEST(GlintPairStepsTest, TallOrWideBlobsAreNoGlints)
{
    for (const int32_t tall : {19, 20})
    {
        Canvas image(60, 40, 0);
        image.Fill(10, 5, 5, tall, 255);
        image.Fill(25, 5, 5, 5, 255);
        const std::size_t found = ScanRowsForGlintPairs(image.View(), TenPerMm()).size();
        // Every row through both glints is a hit while the first blob is below 20 rows.
        EXPECT_EQ(found, tall < 20 ? 5u : 0u) << tall;
    }
    // A first glint widening below the seed row to the longest glint length.
    Canvas wide(60, 10, 0);
    wide.Fill(10, 0, 5, 1, 255);
    wide.Fill(3, 1, 20, 1, 255);
    wide.Fill(25, 0, 5, 1, 255);
    EXPECT_TRUE(ScanRowsForGlintPairs(wide.View(), TenPerMm()).empty());
}

TEST(GlintPairStepsTest, BlobBoxUsesTheLongestRunAndFollowsRunCentres)
{
    Canvas image(30, 20, 0);
    image.Fill(10, 5, 3, 1, 255); // seed row, centre 11
    image.Fill(8, 6, 7, 1, 255);  // the longest run, centre 11
    image.Fill(12, 7, 6, 1, 255); // dark at column 11: growth downward ends
    image.Fill(11, 4, 6, 1, 255); // reaches furthest right, centre 13
    image.At(13, 3) = 255;        // bright only at the centre of the run below
    const GlintBlobBox box = GrowGlintBlob(image.View(), 5, 11, 240, 100);
    // right is left plus the longest run (8 + 7), not the furthest column reached (16) plus one.
    EXPECT_EQ(box, (GlintBlobBox{8, 15, 3, 7}));
    EXPECT_EQ(GrowGlintBlob(image.View(), 0, 0, 240, 100), (GlintBlobBox{30, 30, 20, 1}));
}

GlintPairCandidate Hit(int32_t gapMiddle, int32_t row, int32_t firstWidth = 4, int32_t secondWidth = 4)
{
    GlintPairCandidate c;
    c.gapStart = gapMiddle - 3;
    c.gapEnd = gapMiddle + 3;
    c.row = row;
    c.firstBlob = {gapMiddle - 3 - firstWidth, gapMiddle - 3, row - 2, row + 2};
    c.secondBlob = {gapMiddle + 3, gapMiddle + 3 + secondWidth, row - 2, row + 2};
    return c;
}

TEST(GlintPairStepsTest, ClustersSplitFarApartPairsAndPickTheMemberNearestTheCentre)
{
    const std::vector<GlintPairCandidate> two = {Hit(50, 10), Hit(50, 11), Hit(50, 12), Hit(300, 40),
                                                 Hit(300, 41, 2, 4)};
    const std::vector<GlintPairGroup> groups = ClusterGlintPairs(two, 20);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].x, 50);
    EXPECT_EQ(groups[0].y, 11);
    EXPECT_EQ(groups[0].firstGlintX, (43 + 47) / 2);
    EXPECT_EQ(groups[0].secondGlintY, 11);
    EXPECT_DOUBLE_EQ(groups[0].sizeScore, 1.0);
    EXPECT_EQ(groups[1].x, 300);
    EXPECT_EQ(groups[1].y, 40); // the centre's row is (40 + 41) / 2
    // Widths 2 and 4 in one of two members: mean width mismatch 0.5, heights equal.
    EXPECT_DOUBLE_EQ(groups[1].sizeScore, 0.5 * (0.5 + 1.0));

    const std::vector<GlintPairGroup> one = ClusterGlintPairs({Hit(50, 10), Hit(60, 14)}, 20);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 50);
    EXPECT_TRUE(ClusterGlintPairs({}, 20).empty());
}

TEST(GlintPairStepsTest, ClusteringOfNoiseStaysBounded)
{
    std::vector<GlintPairCandidate> noise;
    uint32_t state = 7;
    for (int32_t i = 0; i < kMaxGlintPairCandidates; ++i)
    {
        state = state * 1664525u + 1013904223u;
        noise.push_back(Hit(static_cast<int32_t>(state % 5000), static_cast<int32_t>((state >> 16) % 2600)));
    }
    const std::vector<GlintPairGroup> groups = ClusterGlintPairs(noise, 2);
    EXPECT_LE(groups.size(), static_cast<std::size_t>(kMaxGlintPairGroups));
    EXPECT_GT(groups.size(), 1u);
}

struct Peak
{
    int32_t bin;
    int32_t count;
};

std::array<int32_t, 256> Histogram(std::initializer_list<Peak> peaks)
{
    std::array<int32_t, 256> h{};
    for (const Peak p : peaks)
    {
        for (int32_t b = p.bin - 3; b <= p.bin + 3; ++b)
        {
            h[b] += p.count;
        }
    }
    return h;
}

TEST(GlintPairStepsTest, ThresholdBetweenTwoPeaks)
{
    // Pupil at 25, a higher iris peak at 100, skin at 150.
    const auto h = Histogram({{25, 300}, {100, 2000}, {150, 2300}});
    for (const bool hough : {false, true})
    {
        const GroupThreshold t = ChooseGroupThreshold(h, 113, 7238, hough);
        EXPECT_TRUE(t.twoPeaks);
        // p1 is the first bin of the pupil's plateau, p2 the first bin whose smoothed count beats it.
        EXPECT_EQ(t.threshold, (23 + 96) / 2);
    }
}

TEST(GlintPairStepsTest, HoughRuleFindsASecondPeakLowerThanTheFirst)
{
    const auto h = Histogram({{25, 1000}, {100, 500}, {150, 400}});
    const GroupThreshold plain = ChooseGroupThreshold(h, 113, 100000, false);
    EXPECT_FALSE(plain.twoPeaks);
    // The valley after the first peak whose rise is the largest: it ends at the last empty bin before 100.
    EXPECT_EQ(plain.threshold, 95);
    const GroupThreshold hough = ChooseGroupThreshold(h, 113, 100000, true);
    EXPECT_TRUE(hough.twoPeaks);
    EXPECT_EQ(hough.threshold, (23 + 98) / 2);
    // A threshold above the cap bin falls back to the mid bin.
    const GroupThreshold capped = ChooseGroupThreshold(h, 113, 3000, false);
    EXPECT_EQ(capped.threshold, 22);
}

std::vector<IntPoint> Ring(double cx, double cy, double r, int32_t count)
{
    std::vector<IntPoint> points;
    for (int32_t k = 0; k < count; ++k)
    {
        const double a = 2.0 * 3.141592653589793 * k / count;
        points.push_back({static_cast<int32_t>(std::lround(cx + r * std::cos(a))),
                          static_cast<int32_t>(std::lround(cy + r * std::sin(a)))});
    }
    return points;
}

TEST(GlintPairStepsTest, LeastSquaresCircleAndItsSingularCases)
{
    const std::optional<CircleLeastSquares> c = FitCircleLeastSquares(Ring(40.0, 30.0, 20.0, 90));
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->centre.x, 40, 1);
    EXPECT_NEAR(c->centre.y, 30, 1);
    EXPECT_NEAR(c->radius, 20.0, 0.5);
    EXPECT_FALSE(FitCircleLeastSquares(std::vector<IntPoint>{{1, 1}, {2, 2}, {3, 3}, {7, 7}}));
    EXPECT_FALSE(FitCircleLeastSquares(std::vector<IntPoint>{{1, 1}, {5, 2}}));
    EXPECT_FALSE(FitCircleLeastSquares(std::vector<IntPoint>{{4, 1}, {4, 9}, {4, 1}, {4, 5}}));
    EXPECT_FALSE(FitCircleLeastSquares(std::vector<IntPoint>{}));
}

std::vector<uint8_t> EdgeMap(int32_t width, int32_t height, const std::vector<IntPoint>& points)
{
    std::vector<uint8_t> map(static_cast<std::size_t>(width) * height, 0);
    for (const IntPoint p : points)
    {
        map[static_cast<std::size_t>(p.y) * width + p.x] = 255;
    }
    return map;
}

TEST(GlintPairStepsTest, MaskEdgeFitPrefersThePupilSizedRing)
{
    // A digital ring of 4.5 mm across at 10 px/mm, its pixels touching partly only diagonally, and a small
    // ring beside it.
    std::vector<IntPoint> points = Ring(50.0, 50.0, 22.5, 400);
    const std::vector<IntPoint> small = Ring(90.0, 15.0, 4.0, 60);
    points.insert(points.end(), small.begin(), small.end());
    const CircleFitResult fit = FitPupilCircle(EdgeMap(110, 100, points), 110, 100, 10.0);
    EXPECT_NEAR(fit.x, 50, 1);
    EXPECT_NEAR(fit.y, 50, 1);
    EXPECT_NEAR(fit.radius, 22.5, 0.5);
    // Whole coverage, closeness and size all near 1: the ring is one component.
    EXPECT_GT(fit.score, 2.9);

    EXPECT_EQ(FitPupilCircle(EdgeMap(20, 20, {}), 20, 20, 10.0), CircleFitResult{});
    // A straight edge has no circle.
    const CircleFitResult line = FitPupilCircle(EdgeMap(20, 20, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}), 20, 20, 10.0);
    EXPECT_EQ(line, CircleFitResult{});
}

TEST(GlintPairStepsTest, ManySmallComponentsBeforeThePupilLeaveItAComponentOfItsOwn)
{
    // Small rings on a grid above a ring of 4.5 mm across at 10 px/mm; all of them come first in raster order.
    std::vector<IntPoint> grid;
    for (int32_t y = 3; y < 150; y += 6)
    {
        for (int32_t x = 3; x < 200; x += 6)
        {
            grid.push_back({x, y});
        }
    }
    const std::vector<IntPoint> pupil = Ring(100.0, 180.0, 22.5, 400);
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{100}, std::size_t{200}, std::size_t{300}, std::size_t{511}, grid.size()})
    {
        std::vector<IntPoint> points;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::vector<IntPoint> ring = Ring(grid[i].x, grid[i].y, 1.5, 12);
            points.insert(points.end(), ring.begin(), ring.end());
        }
        points.insert(points.end(), pupil.begin(), pupil.end());
        const CircleFitResult fit = FitPupilCircle(EdgeMap(205, 210, points), 205, 210, 10.0);
        EXPECT_NEAR(fit.x, 100, 1) << count;
        EXPECT_NEAR(fit.y, 180, 1) << count;
        EXPECT_NEAR(fit.radius, 22.5, 0.5) << count;
        EXPECT_GT(fit.score, 2.9) << count;
    }
}

std::vector<IntPoint> Marked(const std::vector<uint8_t>& map, int32_t width)
{
    std::vector<IntPoint> marked;
    for (std::size_t i = 0; i < map.size(); ++i)
    {
        if (map[i] != 0)
        {
            marked.push_back({static_cast<int32_t>(i % width), static_cast<int32_t>(i / width)});
        }
    }
    return marked;
}

std::vector<IntPoint> MarkRow(const std::vector<uint8_t>& row, double pixelsPerMm)
{
    const auto width = static_cast<int32_t>(row.size());
    std::vector<uint8_t> map(row.size(), 0);
    MarkPupilEdgePoints(row, width, 1, 60, pixelsPerMm, 240, map);
    return Marked(map, width);
}

TEST(GlintPairStepsTest, DarkSegmentsFromOneToTwelveMillimetresAreMarked)
{
    // 5 px/mm: segments of 5 to 60 pixels.
    for (const auto& [width, marked] : {std::pair{4, false}, {5, true}, {60, true}, {61, false}})
    {
        std::vector<uint8_t> row(200, 150);
        std::fill(row.begin() + 20, row.begin() + 20 + width, 20);
        const std::vector<IntPoint> points = MarkRow(row, 5.0);
        if (marked)
        {
            EXPECT_EQ(points, (std::vector<IntPoint>{{20, 0}, {20 + width, 0}})) << width;
        }
        else
        {
            EXPECT_TRUE(points.empty()) << width;
        }
    }
}

TEST(GlintPairStepsTest, GlintsBesideADarkSegment)
{
    // A glint in the bright side before the falling edge: no edge there.
    std::vector<uint8_t> before(120, 150);
    before[17] = 255;
    std::fill(before.begin() + 20, before.begin() + 40, 20);
    EXPECT_TRUE(MarkRow(before, 5.0).empty());
    // A glint on the far edge is passed over; the rising edge comes after it.
    std::vector<uint8_t> far(120, 150);
    std::fill(far.begin() + 10, far.begin() + 37, 20);
    std::fill(far.begin() + 30, far.begin() + 33, 255);
    EXPECT_EQ(MarkRow(far, 5.0), (std::vector<IntPoint>{{10, 0}, {37, 0}}));
    // Unless the glint's run ends more than 12 mm after the falling edge.
    std::vector<uint8_t> longRun(150, 150);
    std::fill(longRun.begin() + 10, longRun.begin() + 74, 20);
    std::fill(longRun.begin() + 60, longRun.begin() + 72, 255);
    EXPECT_TRUE(MarkRow(longRun, 5.0).empty());
}

TEST(GlintPairStepsTest, RowPassRunsOnIntoTheNextRow)
{
    Canvas cut(20, 3, 150);
    cut.Fill(15, 0, 5, 1, 20);
    cut.Fill(0, 1, 5, 1, 20);
    std::vector<uint8_t> map(cut.pixels.size(), 0);
    MarkPupilEdgePoints(cut.pixels, 20, 3, 60, 5.0, 240, map);
    EXPECT_EQ(Marked(map, 20), (std::vector<IntPoint>{{15, 0}, {5, 1}}));
}

TEST(GlintPairStepsTest, ColumnPassMarksOneSegmentAColumnAndStartsColumnZeroAtRowOne)
{
    // 2 px/mm: segments of 2 to 24 pixels; the row pass, reading two columns a row, sees them twice as long.
    Canvas cut(2, 40, 150);
    cut.Fill(0, 1, 2, 13, 20);
    std::vector<uint8_t> map(cut.pixels.size(), 0);
    MarkPupilEdgePoints(cut.pixels, 2, 40, 60, 2.0, 240, map);
    EXPECT_EQ(Marked(map, 2), (std::vector<IntPoint>{{1, 1}, {1, 14}}));

    Canvas twice(2, 40, 150);
    twice.Fill(1, 3, 1, 8, 20);
    twice.Fill(1, 14, 1, 8, 20);
    std::fill(map.begin(), map.end(), 0);
    MarkPupilEdgePoints(twice.pixels, 2, 40, 60, 2.0, 240, map);
    EXPECT_EQ(Marked(map, 2), (std::vector<IntPoint>{{1, 3}, {1, 11}}));
}

TEST(GlintPairStepsTest, HoughFindsAThreeMillimetreRing)
{
    const double p = 10.0;
    const std::vector<IntPoint> ring = Ring(47.0, 52.0, 3.0 * p, 80);
    const CircleFitResult fit = FitPupilCircleHough(EdgeMap(100, 100, ring), 100, 100, p);
    EXPECT_NEAR(fit.x, 47, 1);
    EXPECT_NEAR(fit.y, 52, 1);
    EXPECT_NEAR(fit.radius, 3.0 * p, 0.2 * p);
    EXPECT_GT(fit.score, 2.5);
    EXPECT_EQ(FitPupilCircleHough(EdgeMap(100, 100, {}), 100, 100, p), CircleFitResult{});
}

// The median of the real neighbours, as the value at index Z + (9 - Z) / 2 of the nine sorted values when the
// Z positions outside the cut-out count as 0.
uint8_t ReferenceMedian(const Canvas& image, int32_t x, int32_t y)
{
    std::vector<uint8_t> values;
    int32_t outside = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
    {
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            const int32_t cx = x + dx;
            const int32_t cy = y + dy;
            if (cx < 0 || cy < 0 || cx >= image.width || cy >= image.height)
            {
                values.push_back(0);
                ++outside;
            }
            else
            {
                values.push_back(image.pixels[static_cast<std::size_t>(cy) * image.width + cx]);
            }
        }
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(outside + (9 - outside) / 2)];
}

TEST(GlintPairStepsTest, MedianFilterMatchesSortingTheNeighbours)
{
    uint32_t state = 99;
    for (const auto& [width, height, range] :
         {std::tuple{23, 17, 256}, {1, 5, 256}, {6, 1, 3}, {2, 2, 256}, {40, 30, 4}, {3, 3, 256}})
    {
        Canvas image(width, height, 0);
        for (uint8_t& v : image.pixels)
        {
            state = state * 1664525u + 1013904223u;
            v = static_cast<uint8_t>((state >> 20) % range);
        }
        std::vector<uint8_t> out(image.pixels.size(), 0);
        MedianFilterCutOut(image.View(), out);
        for (int32_t y = 0; y < height; ++y)
        {
            for (int32_t x = 0; x < width; ++x)
            {
                ASSERT_EQ(out[static_cast<std::size_t>(y) * width + x], ReferenceMedian(image, x, y))
                    << width << "x" << height << " at " << x << "," << y;
            }
        }
    }
}

// Votes are counted by groups of angles that land on one offset; the result must be that of casting each
// vote on its own, at radii whose offsets fall on whole numbers (a whole px/mm) and at others.
TEST(GlintPairStepsTest, HoughFitMatchesVotingEachAngleAlone)
{
    for (const double p : {5.0, 7.0, 6.3})
    {
        const int32_t w = 60;
        const int32_t h = 50;
        std::vector<IntPoint> points = Ring(25.0, 31.0, 2.6 * p, 40);
        points.push_back({0, 0});
        points.push_back({59, 3});
        std::vector<IntPoint> inside;
        for (const IntPoint q : points)
        {
            if (q.x >= 0 && q.y >= 0 && q.x < w && q.y < h)
            {
                inside.push_back(q);
            }
        }
        const std::vector<uint8_t> map = EdgeMap(w, h, inside);
        // The plain vote, radius by radius, for the best score.
        CircleFitResult expected;
        double r = p;
        for (int32_t n = 0; r <= 6.0 * p && n < 27; ++n, r += 0.2 * p)
        {
            std::vector<uint32_t> votes(static_cast<std::size_t>(w) * h, 0);
            for (const IntPoint q : inside)
            {
                for (int32_t k = 0; k < 600; ++k)
                {
                    const double a = 2.0 * 3.141592653589793 * k / 600;
                    const double vx = r * std::cos(a) + q.x;
                    const double vy = r * std::sin(a) + q.y;
                    if (vx > -1.0 && vx < w && vy > -1.0 && vy < h)
                    {
                        ++votes[static_cast<std::size_t>(static_cast<int32_t>(vy)) * w + static_cast<int32_t>(vx)];
                    }
                }
            }
            const auto cell = static_cast<int32_t>(std::max_element(votes.begin(), votes.end()) - votes.begin());
            const IntPoint centre{cell % w, cell / w};
            double deviations = 0.0;
            std::vector<double> angles;
            for (const IntPoint q : inside)
            {
                const double d = std::sqrt(
                    static_cast<double>((q.x - centre.x) * (q.x - centre.x) + (q.y - centre.y) * (q.y - centre.y)));
                if (std::fabs(d - r) < 0.25 * r)
                {
                    deviations += std::fabs(d - r);
                    angles.push_back(std::atan2(q.y - centre.y, q.x - centre.x));
                }
            }
            if (angles.empty())
            {
                continue;
            }
            std::sort(angles.begin(), angles.end());
            double span = 0.0;
            double start = angles[0];
            for (std::size_t i = 1; i < angles.size(); ++i)
            {
                if (angles[i] - angles[i - 1] > 0.2)
                {
                    span += angles[i - 1] - start;
                    start = angles[i];
                }
            }
            span += angles.back() - start;
            const double count = static_cast<double>(angles.size());
            const double score = (1.0 - deviations / (0.25 * r * count)) + count / static_cast<double>(inside.size()) +
                                 span / (8.0 * std::atan(1.0));
            if (score > expected.score)
            {
                expected = {centre.x, centre.y, r, score};
            }
        }
        const CircleFitResult fit = FitPupilCircleHough(map, w, h, p);
        EXPECT_EQ(fit.x, expected.x) << p;
        EXPECT_EQ(fit.y, expected.y) << p;
        EXPECT_DOUBLE_EQ(fit.radius, expected.radius) << p;
        EXPECT_NEAR(fit.score, expected.score, 1e-12) << p;
    }
}
} // namespace
} // namespace VDNB2
