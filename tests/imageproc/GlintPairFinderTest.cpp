// The glint-pair-first finders on drawn eyes: a dark pupil disc in an iris disc on skin, with two saturated
// glints, lightly blurred and with a little noise.
#include "imageproc/GlintPairFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace VDNB2
{
namespace
{
struct DrawnEye
{
    double pixelsPerMm = 12.0;
    double centreX = 200.0;
    double centreY = 150.0;
    double pupilMm = 4.5;
    double irisMm = 12.0;
    uint8_t pupilGrey = 25;
    uint8_t irisGrey = 100;
    uint8_t skinGrey = 150;
    double glintMm = 0.8;
    double glintOffsetXMm = 1.2; ///< each glint this far left and right of the pupil centre
    double glintOffsetYMm = 0.8; ///< and this far below it
};

struct Image
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    GrayImageView View() const { return {pixels.data(), width, height}; }
};

void Disc(Image& image, double cx, double cy, double radius, uint8_t grey)
{
    for (int32_t y = 0; y < image.height; ++y)
    {
        for (int32_t x = 0; x < image.width; ++x)
        {
            const double dx = x - cx;
            const double dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius)
            {
                image.pixels[static_cast<std::size_t>(y) * image.width + x] = grey;
            }
        }
    }
}

/// A soft blur that keeps the cores of the glints saturated, then noise of +-3 grey levels.
void BlurAndNoise(Image& image)
{
    std::vector<uint8_t> out = image.pixels;
    uint32_t state = 12345;
    for (int32_t y = 1; y + 1 < image.height; ++y)
    {
        for (int32_t x = 1; x + 1 < image.width; ++x)
        {
            const auto at = [&](int32_t dx, int32_t dy)
            { return static_cast<int32_t>(image.pixels[static_cast<std::size_t>(y + dy) * image.width + x + dx]); };
            int32_t v = (4 * at(0, 0) + at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) / 8;
            if (v < 250)
            {
                state = state * 1664525u + 1013904223u;
                v += static_cast<int32_t>((state >> 24) % 7) - 3;
            }
            out[static_cast<std::size_t>(y) * image.width + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    image.pixels = std::move(out);
}

struct Pixel
{
    int32_t x = 0;
    int32_t y = 0;
};

/// `specks` are the top-left corners of black squares of 2 x 2 pixels, drawn over the eye before the blur.
Image DrawEye(const DrawnEye& eye, int32_t width, int32_t height, bool withPupil = true,
              const std::vector<Pixel>& specks = {})
{
    Image image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height, eye.skinGrey)};
    const double p = eye.pixelsPerMm;
    if (withPupil)
    {
        Disc(image, eye.centreX, eye.centreY, eye.irisMm * p / 2.0, eye.irisGrey);
        Disc(image, eye.centreX, eye.centreY, eye.pupilMm * p / 2.0, eye.pupilGrey);
    }
    for (const Pixel s : specks)
    {
        for (int32_t y = s.y; y < s.y + 2; ++y)
        {
            std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + s.x, 2, uint8_t{0});
        }
    }
    for (const double side : {-1.0, 1.0})
    {
        Disc(image, eye.centreX + side * eye.glintOffsetXMm * p, eye.centreY + eye.glintOffsetYMm * p,
             eye.glintMm * p / 2.0, 255);
    }
    BlurAndNoise(image);
    return image;
}

using Finder = bool (*)(const GrayImageView&, const GlintFinderScale&, const SearchRect&, bool, GlintFirstResult&);

struct FinderCase
{
    const char* name;
    Finder finder;
    double pixelsPerMm;
    bool median;
    std::vector<double> pupilsMm;
};

class DrawnEyeTest : public ::testing::TestWithParam<FinderCase>
{
};

TEST_P(DrawnEyeTest, FindsPupilAndGlintsOfADrawnEye)
{
    const FinderCase c = GetParam();
    for (const double pupilMm : c.pupilsMm)
    {
        DrawnEye eye;
        eye.pixelsPerMm = c.pixelsPerMm;
        eye.pupilMm = pupilMm;
        eye.centreX = 17.3 * c.pixelsPerMm;
        eye.centreY = 12.6 * c.pixelsPerMm;
        const auto width = static_cast<int32_t>(35.0 * c.pixelsPerMm);
        const auto height = static_cast<int32_t>(25.0 * c.pixelsPerMm);
        const Image image = DrawEye(eye, width, height);
        const GlintFinderScale scale = MakeGlintFinderScale(c.pixelsPerMm, c.pixelsPerMm);
        GlintFirstResult result;
        ASSERT_TRUE(c.finder(image.View(), scale, {0, 0, width, height}, c.median, result)) << pupilMm;

        const double p = c.pixelsPerMm;
        EXPECT_NEAR(result.pupilX, eye.centreX, 1.5) << pupilMm;
        EXPECT_NEAR(result.pupilY, eye.centreY, 1.5) << pupilMm;
        EXPECT_NEAR(result.firstGlintX, eye.centreX - eye.glintOffsetXMm * p, 1.0) << pupilMm;
        EXPECT_NEAR(result.secondGlintX, eye.centreX + eye.glintOffsetXMm * p, 1.0) << pupilMm;
        EXPECT_NEAR(result.firstGlintY, eye.centreY + eye.glintOffsetYMm * p, 1.0) << pupilMm;
        EXPECT_NEAR(result.secondGlintY, eye.centreY + eye.glintOffsetYMm * p, 1.0) << pupilMm;
        EXPECT_NEAR(result.radius * p, pupilMm * p / 2.0, 2.0) << pupilMm;
        EXPECT_DOUBLE_EQ(result.secondRadius, result.radius);
        ASSERT_TRUE(result.thresholdFound);
        EXPECT_GT(result.pupilThreshold, eye.pupilGrey);
        EXPECT_LT(result.pupilThreshold, eye.irisGrey);
    }
}

INSTANTIATE_TEST_SUITE_P(GlintPairFinders, DrawnEyeTest,
                         // At 7 px/mm the blurred rim of the pupil leaves sparse grey levels just above the pupil's;
                         // the Hough finder's second-peak rule takes them for the iris and puts its threshold at the
                         // top of the pupil's noise. Only the median filter then leaves the dark segments clean edges,
                         // and a 3 mm pupil, whose glints lie on its edge, is still missed.
                         ::testing::Values(FinderCase{"MaskEdge7", &ScanGlintPairs, 7.0, false, {3.0, 4.5, 6.0}},
                                           FinderCase{"MaskEdge12", &ScanGlintPairs, 12.0, false, {3.0, 4.5, 6.0}},
                                           FinderCase{"MaskEdge12Median", &ScanGlintPairs, 12.0, true, {3.0, 4.5, 6.0}},
                                           FinderCase{"Hough12", &ScanGlintPairsHough, 12.0, false, {3.0, 4.5, 6.0}},
                                           FinderCase{"Hough7Median", &ScanGlintPairsHough, 7.0, true, {4.5, 6.0}}),
                         [](const ::testing::TestParamInfo<FinderCase>& param)
                         { return std::string(param.param.name); });

// The median filter smooths the pixels that the pupil is fitted to, but the threshold is chosen from the raw
// pixels' histogram: with one glint pair, the filter changes the fit and never the threshold.
TEST(GlintPairFinderTest, MedianFilterLeavesTheThresholdToTheRawPixels)
{
    for (const double pupilMm : {3.0, 4.5, 6.0})
    {
        DrawnEye eye;
        eye.pupilMm = pupilMm;
        const Image image = DrawEye(eye, 420, 300);
        const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
        for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
        {
            GlintFirstResult raw;
            GlintFirstResult filtered;
            ASSERT_TRUE(finder(image.View(), scale, {0, 0, 420, 300}, false, raw)) << pupilMm;
            ASSERT_TRUE(finder(image.View(), scale, {0, 0, 420, 300}, true, filtered)) << pupilMm;
            ASSERT_TRUE(raw.thresholdFound && filtered.thresholdFound) << pupilMm;
            EXPECT_EQ(filtered.pupilThreshold, raw.pupilThreshold) << pupilMm;
        }
    }
}

TEST(GlintPairFinderTest, SearchRectangleOffsetGivesImageCoordinates)
{
    DrawnEye eye;
    const Image image = DrawEye(eye, 420, 300);
    const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
    GlintFirstResult whole;
    GlintFirstResult part;
    ASSERT_TRUE(ScanGlintPairs(image.View(), scale, {0, 0, 420, 300}, false, whole));
    // A rectangle twice the cut-out's size around the eye, as the eye processor makes for a tracked eye.
    ASSERT_TRUE(ScanGlintPairs(image.View(), scale, {20, -30, 360, 360}, false, part));
    EXPECT_NEAR(part.pupilX, whole.pupilX, 1.0);
    EXPECT_NEAR(part.pupilY, whole.pupilY, 1.0);
    EXPECT_DOUBLE_EQ(part.firstGlintX, whole.firstGlintX);
    EXPECT_DOUBLE_EQ(part.secondGlintY, whole.secondGlintY);
}

// A glint pair over a plain dark patch comes first in scan order, but only the eye's pair fits a pupil.
TEST(GlintPairFinderTest, TheGroupWithTheBestTotalIsTheEye)
{
    DrawnEye eye;
    eye.centreX = 480.0;
    eye.centreY = 150.0;
    Image image = DrawEye(eye, 700, 300);
    for (int32_t y = 0; y < image.height; ++y)
    {
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width, 250, uint8_t{60});
    }
    Disc(image, 120.0 - 14.4, 100.0, 4.8, 255);
    Disc(image, 120.0 + 14.4, 100.0, 4.8, 255);
    const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
    for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
    {
        GlintFirstResult result;
        ASSERT_TRUE(finder(image.View(), scale, {0, 0, 700, 300}, false, result));
        EXPECT_NEAR(result.pupilX, eye.centreX, 1.5);
        EXPECT_NEAR(result.pupilY, eye.centreY, 1.5);
        EXPECT_NEAR(result.firstGlintX, eye.centreX - 14.4, 1.0);
    }
}

// Small dark specks in the iris and on the skin around the pupil each leave a component of their own in the
// cut-out's edge map, most of them before the pupil's edge in raster order. However many there are, the pupil
// is the one that fits best.
TEST(GlintPairFinderTest, ManyDarkSpecksAroundThePupilLeaveItFound)
{
    DrawnEye eye;
    // The cut-out is 180 x 180 pixels around the gap between the glints; specks on a grid of 6 pixels in it,
    // in raster order, none within 3 mm of the pupil centre.
    std::vector<Pixel> grid;
    for (int32_t y = 72; y < 246; y += 6)
    {
        for (int32_t x = 113; x < 287; x += 6)
        {
            if (std::hypot(x + 1.0 - eye.centreX, y + 1.0 - eye.centreY) > 36.0)
            {
                grid.push_back({x, y});
            }
        }
    }
    const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{100}, std::size_t{130}, std::size_t{250}, std::size_t{400}, grid.size()})
    {
        ASSERT_LE(count, grid.size());
        const std::vector<Pixel> specks(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(count));
        const Image image = DrawEye(eye, 420, 300, true, specks);
        GlintFirstResult result;
        ASSERT_TRUE(ScanGlintPairs(image.View(), scale, {0, 0, 420, 300}, false, result)) << count;
        EXPECT_NEAR(result.pupilX, eye.centreX, 1.5) << count;
        EXPECT_NEAR(result.pupilY, eye.centreY, 1.5) << count;
        EXPECT_NEAR(result.radius, eye.pupilMm / 2.0, 2.0 / 12.0) << count;
    }
}

constexpr double kUntouched = -7.0;

GlintFirstResult Untouched()
{
    GlintFirstResult r;
    r.firstGlintX = r.firstGlintY = r.secondGlintX = r.secondGlintY = kUntouched;
    r.pupilX = r.pupilY = r.radius = r.secondRadius = kUntouched;
    r.pupilThreshold = -7;
    return r;
}

void ExpectUntouched(const GlintFirstResult& r)
{
    EXPECT_EQ(r.firstGlintX, kUntouched);
    EXPECT_EQ(r.secondGlintY, kUntouched);
    EXPECT_EQ(r.pupilX, kUntouched);
    EXPECT_EQ(r.pupilY, kUntouched);
    EXPECT_EQ(r.radius, kUntouched);
    EXPECT_FALSE(r.thresholdFound);
    EXPECT_EQ(r.pupilThreshold, -7);
}

TEST(GlintPairFinderTest, NoGlintPairFindsNothingAndLeavesTheResult)
{
    DrawnEye eye;
    eye.glintMm = 0.0;
    const Image image = DrawEye(eye, 420, 300);
    const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
    for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
    {
        GlintFirstResult result = Untouched();
        EXPECT_FALSE(finder(image.View(), scale, {0, 0, 420, 300}, false, result));
        ExpectUntouched(result);
    }
}

// Two glints over a plain dark patch: the cut-out's mask has no edge and no pupil can be fitted, so the pair is
// not reported as an eye with its pupil at the cut-out's corner.
TEST(GlintPairFinderTest, GlintPairWithoutAFittedPupilIsNoEye)
{
    DrawnEye eye;
    eye.skinGrey = 60;
    const Image image = DrawEye(eye, 420, 300, false);
    const GlintFinderScale scale = MakeGlintFinderScale(12.0, 12.0);
    for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
    {
        for (const bool median : {false, true})
        {
            GlintFirstResult result = Untouched();
            EXPECT_FALSE(finder(image.View(), scale, {0, 0, 420, 300}, median, result));
            ExpectUntouched(result);
        }
    }
}

// Images of any size, rectangles partly or wholly outside the image, and scales of any value: nothing is read
// outside the image (the sanitizers watch), and nothing is found where no eye can be.
TEST(GlintPairFinderTest, TinyImagesStrayRectanglesAndOddScalesAreSafe)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DrawnEye corner;
    corner.pixelsPerMm = 7.0;
    corner.centreX = 6.0;
    corner.centreY = 5.0;
    const Image eyeAtCorner = DrawEye(corner, 40, 30);
    DrawnEye small = corner;
    small.centreX = 20.0;
    small.centreY = 15.0;
    const Image eyeInSmallImage = DrawEye(small, 40, 30); // smaller than a cut-out
    const std::vector<Image> images = {
        {1, 1, {255}}, {2, 2, {255, 0, 255, 0}}, {3, 1, {255, 0, 255}}, eyeAtCorner, eyeInSmallImage};
    const std::vector<SearchRect> rects = {
        {0, 0, 40, 30},
        {-10, -10, 15, 15},
        {30, 20, 100, 100},
        {50, 50, 10, 10},
        {0, 0, 0, 0},
        {5, 5, -3, 4},
        {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 30}};
    const std::vector<GlintFinderScale> scales = {MakeGlintFinderScale(7.0, 7.0),   MakeGlintFinderScale(0.5, 0.5),
                                                  MakeGlintFinderScale(0.0, 7.0),   MakeGlintFinderScale(-3.0, 7.0),
                                                  MakeGlintFinderScale(nan, nan),   MakeGlintFinderScale(inf, inf),
                                                  MakeGlintFinderScale(1e12, 1e12), MakeGlintFinderScale(400.0, 400.0)};
    for (const Image& image : images)
    {
        for (const SearchRect& rect : rects)
        {
            for (const GlintFinderScale& scale : scales)
            {
                for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
                {
                    for (const bool median : {false, true})
                    {
                        GlintFirstResult result = Untouched();
                        if (finder(image.View(), scale, rect, median, result))
                        {
                            EXPECT_GE(result.pupilX, 0.0);
                            EXPECT_LT(result.pupilX, image.width);
                            EXPECT_GE(result.pupilY, 0.0);
                            EXPECT_LT(result.pupilY, image.height);
                        }
                        else
                        {
                            ExpectUntouched(result);
                        }
                    }
                }
            }
        }
    }
    // Where no scale is usable, or the rectangle misses the image, nothing can be found.
    for (const Finder finder : {&ScanGlintPairs, &ScanGlintPairsHough})
    {
        GlintFirstResult result = Untouched();
        EXPECT_FALSE(finder(eyeInSmallImage.View(), MakeGlintFinderScale(nan, 7.0), {0, 0, 40, 30}, false, result));
        EXPECT_FALSE(finder(eyeInSmallImage.View(), MakeGlintFinderScale(7.0, 7.0), {50, 0, 10, 30}, false, result));
        EXPECT_FALSE(finder({nullptr, 40, 30}, MakeGlintFinderScale(7.0, 7.0), {0, 0, 40, 30}, false, result));
        ExpectUntouched(result);
    }
}

TEST(GlintPairFinderTest, ScaleOfAPixelScale)
{
    const GlintFinderScale s = MakeGlintFinderScale(12.0, 10.0);
    EXPECT_EQ(s.brightRunMin, 3);
    EXPECT_EQ(s.brightRunMax, 24);
    EXPECT_EQ(s.darkRunMin, 3);
    EXPECT_EQ(s.darkRunMax, 48);
    EXPECT_EQ(s.largestPupilArea, 7238); // pi 48^2
    EXPECT_EQ(s.smallestPupilArea, 113); // pi 6^2
    EXPECT_EQ(s.halfSearchWidth, 180);
    EXPECT_EQ(s.halfSearchHeight, 150);
    EXPECT_DOUBLE_EQ(s.meanEyeDistancePx, 750.0);
    const GlintFinderScale none = MakeGlintFinderScale(std::numeric_limits<double>::quiet_NaN(), 10.0);
    EXPECT_EQ(none.brightRunMax, 0);
    EXPECT_EQ(none.halfSearchWidth, 0);
}
} // namespace
} // namespace VDNB2
