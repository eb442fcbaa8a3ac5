/*
 * Runs the pupil detector on small synthetic frames and checks three stages: the choice of the
 * search area, the search for bright lines in a band, and the whole detection of dark discs. A
 * Scene owns the frame and a detector prepared for it; the tests draw into the frame, call
 * SetSearchArea, FindBrightLine or Detect, and read the row list or the candidates. Changed
 * settings reach the detector's tables only through Reset and, for the passes, through
 * UpdatePixelScale with a changed geometry. That is why some tests alter the frame's scale
 * slightly after changing a setting.
 */
#include "imageproc/PupilProc.h"
#include "camera/MetaImage.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace VDNB2
{
namespace
{
/// A grey frame with the scale of a camera at `pxPerMm`, and a detector that works on it.
struct Scene
{
    // The order matters: the scale must be in the frame and the frame in the detector before
    // UpdatePixelScale, which builds nothing without a frame. Reset then sets the indices to their
    // start values, so a test that wants another last radius has to write it after construction.
    Scene(int32_t width, int32_t height, double pxPerMm, uint8_t grey = 100)
        : frame(std::make_unique<CVdMetaImage>(width, height, false))
    {
        frame->m_pixelsPerMmX = pxPerMm;
        frame->m_pixelsPerMmY = pxPerMm;
        frame->m_mmPerPixelX = 1.0 / pxPerMm;
        frame->m_mmPerPixelY = 1.0 / pxPerMm;
        std::memset(Pixels(), grey, static_cast<std::size_t>(frame->m_pixelCount));
        detector.m_frame = frame.get();
        detector.UpdatePixelScale();
        detector.Reset();
    }

    uint8_t* Pixels() { return frame->CurrentPixels(); }
    // Rows lie m_width bytes apart. The position is not checked, so callers have to stay inside
    // the image.
    void Set(int32_t x, int32_t y, uint8_t grey) { Pixels()[y * frame->m_width + x] = grey; }

    /// A disc of `diameter` pixels at (cx, cy); pixels on its rim take the share of the disc that covers them.
    void Disc(double cx, double cy, double diameter, uint8_t grey)
    {
        constexpr int kSub = 8;
        const double r = diameter / 2;
        for (int32_t y = 0; y < frame->m_height; ++y)
        {
            for (int32_t x = 0; x < frame->m_width; ++x)
            {
                // A pixel reaches only half a pixel from its centre, so a margin of one pixel
                // skips none that the disc touches. The loops run over the image's pixels, so a
                // disc may extend past the border and is simply cut there.
                if (std::abs(x - cx) > r + 1 || std::abs(y - cy) > r + 1)
                {
                    continue;
                }
                int inside = 0;
                for (int sy = 0; sy < kSub; ++sy)
                {
                    for (int sx = 0; sx < kSub; ++sx)
                    {
                        // Whole coordinates are pixel centres: pixel x covers x - 0.5 to x + 0.5,
                        // and its eight samples lie from x - 0.4375 to x + 0.4375 in steps of
                        // 0.125. This is what lets a disc centred at 151.3 be found there and not
                        // half a pixel away.
                        const double px = x - 0.5 + (sx + 0.5) / kSub;
                        const double py = y - 0.5 + (sy + 0.5) / kSub;
                        inside += (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r ? 1 : 0;
                    }
                }
                const double cover = inside / double(kSub * kSub);
                uint8_t& p = Pixels()[y * frame->m_width + x];
                // Blends with the grey that is already there, so discs can be drawn over each
                // other. With 32 of 64 samples inside, a grey of 25 on 100 gives 62.5, rounded to
                // 63.
                p = static_cast<uint8_t>(std::lround(p * (1.0 - cover) + grey * cover));
            }
        }
    }

    // Runs a first pass with the second argument 0, which does not tie the search to the last
    // radius. The default threshold of 60 lies between the discs' grey of 25 and the background of
    // 100.
    void Detect(int32_t mode, int32_t cx = 0, int32_t cy = 0, int32_t threshold = 60)
    {
        detector.m_threshold = threshold;
        detector.Detect(false, 0, mode, cx, cy, PupilCandidate{});
    }

    // Declared before the detector, so it is destroyed after it: the detector points to this frame
    // without owning it.
    std::unique_ptr<CVdMetaImage> frame;
    CVdPupilProc detector;
};

// Both ends belong to the area: rows 0 to 479 are all 480 rows of an image.
struct Area
{
    int32_t firstLine, lastLine, firstPosition, lastPosition;
    bool operator==(const Area&) const = default;
};

// In the row list lines are image rows and positions are columns.
Area AreaOf(const SliceList& list)
{
    return {list.firstLine, list.lastLine, list.firstPosition, list.lastPosition};
}

// Lets a failed comparison print the area in words. It has to stay in Area's namespace, where
// GoogleTest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Area& a)
{
    return out << "rows " << a.firstLine << "-" << a.lastLine << ", columns " << a.firstPosition << "-"
               << a.lastPosition;
}
} // namespace

// An even span has one pixel more before the centre than after it: 30 mm are 300 pixels, so the
// columns run from 324 - 150 = 174 to 324 + 149 = 473. Mode 2 is symmetric instead: 80 + 225 = 305
// pixels on each side of 320 give 15 to 625.
TEST(PupilSearchArea, ModesGiveTheirAreasAroundTheCentre)
{
    struct Case
    {
        bool secondPass;
        int32_t mode;
        Area expected;
    };
    // 640 x 480 at 10 px/mm, centre (320, 240), predicted offset (+4.4, -2.6) -> (324, 237).
    const Case cases[] = {
        {false, 0, {87, 386, 174, 473}}, // 30 x 30 mm around the predicted centre
        {false, 1, {0, 479, 49, 598}},   // 55 x 50 mm: rows -13 to 486, cut to the image
        {false, 2, {0, 479, 15, 625}},   // no offset; 8 mm and half of 45 mm on each side
        {false, 4, {0, 479, 0, 639}},    // the whole image
        {false, 9, {0, 5, 0, 5}},        // no such mode: the smallest area at the corner
        {true, 0, {180, 299, 260, 379}}, // second pass: 12 x 12 mm around the given centre, no offset
    };
    for (const Case& c : cases)
    {
        Scene scene(640, 480, 10.0);
        PupilCandidate record;
        record.predictedOffsetX = 4.4;
        record.predictedOffsetY = -2.6;
        scene.detector.SetSearchArea(c.secondPass, c.mode, 320, 240, record);
        EXPECT_EQ(AreaOf(scene.detector.m_rowList), c.expected) << "mode " << c.mode << " second " << c.secondPass;
        // The mark is set for every case, including the unknown mode that ends up with the corner.
        EXPECT_EQ(scene.detector.m_rowList.areaSet, 1);
    }
}

TEST(PupilSearchArea, TheCentreCarriesThePredictedOffsetOnlyInTheFirstPass)
{
    Scene scene(640, 480, 10.0);
    PupilCandidate record;
    record.predictedOffsetX = 4.4;
    record.predictedOffsetY = -2.6;
    scene.detector.SetSearchArea(false, 0, 320, 240, record);
    EXPECT_EQ(scene.detector.m_rowList.centrePosition, 324);
    EXPECT_EQ(scene.detector.m_rowList.centreLine, 237);
    record.predictedOffsetX = -0.6; // 319.4 rounds to 319
    // The centre and the offset are added before the conversion. Cutting the offset off on its own
    // would turn -0.6 into 0 and leave the centre at 320.
    scene.detector.SetSearchArea(false, 0, 320, 240, record);
    EXPECT_EQ(scene.detector.m_rowList.centrePosition, 319);
    scene.detector.SetSearchArea(true, 0, 320, 240, record);
    EXPECT_EQ(scene.detector.m_rowList.centrePosition, 320);
    EXPECT_EQ(scene.detector.m_rowList.centreLine, 240);
}

TEST(PupilSearchArea, ForcingTheLargeAreaSearchesTheWholeImageInEveryMode)
{
    Scene scene(320, 200, 10.0);
    // SetSearchArea reads this setting directly, so neither Reset nor UpdatePixelScale is needed
    // after the change.
    scene.detector.m_settings.m_PupilProcForceLargeSA = true;
    for (int32_t mode : {0, 1, 2, 3, 4, -1, 17})
    {
        scene.detector.SetSearchArea(false, mode, 10, 10, PupilCandidate{});
        EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{0, 199, 0, 319})) << mode;
    }
}

TEST(PupilSearchArea, AreasAtTheBorderKeepSixLinesAndPositionsInsideTheImage)
{
    Scene scene(640, 480, 10.0);
    // A centre far outside is brought back to the border it lies beyond. At the low end the area
    // is 0 to 5; at the high end it starts five before the image's size, 480 - 5 = 475, and ends
    // at the last line, 479.
    scene.detector.SetSearchArea(false, 0, -5000, 100000, PupilCandidate{});
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{475, 479, 0, 5}));
    scene.detector.SetSearchArea(false, 0, 100000, -5000, PupilCandidate{});
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{0, 5, 635, 639}));
    // A centre at the far end of the integers, or an offset that is not a number (taken as 0), overflows
    // nothing.
    PupilCandidate record;
    // Centre plus offset is not a number here and converts to 0, however large the centre is. The
    // 550 columns of mode 1 then run from -275 to 274 and are cut to 0 to 274. The row centre
    // saturates instead and ends at the lower border.
    record.predictedOffsetX = std::numeric_limits<double>::quiet_NaN();
    record.predictedOffsetY = 1e300;
    scene.detector.SetSearchArea(false, 1, std::numeric_limits<int32_t>::max(), 0, record);
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{475, 479, 0, 274}));
    // Taking 305 pixels from the smallest integer must not wrap round to a large positive column.
    scene.detector.SetSearchArea(false, 2, std::numeric_limits<int32_t>::min(), 240, PupilCandidate{});
    EXPECT_EQ(AreaOf(scene.detector.m_rowList).firstPosition, 0);
}

TEST(PupilSearchArea, TinyImagesGetAreasInsideThem)
{
    struct Case
    {
        int32_t width, height;
        Area whole;
    };
    const Case cases[] = {{1, 1, {0, 0, 0, 0}}, {3, 2, {0, 1, 0, 2}}, {6, 6, {0, 5, 0, 5}}, {7, 1, {0, 0, 0, 6}}};
    for (const Case& c : cases)
    {
        for (int32_t mode : {0, 1, 2, 3, 4, 5})
        {
            // The grey of 200 lies above the band search's level of 175, so mode 3 can meet bright
            // pixels in these images too.
            Scene scene(c.width, c.height, 10.0, 200);
            scene.detector.SetSearchArea(false, mode, 0, 0, PupilCandidate{});
            const Area a = AreaOf(scene.detector.m_rowList);
            EXPECT_TRUE(a.firstLine >= 0 && a.lastLine < c.height && a.firstPosition >= 0 && a.lastPosition < c.width)
                << c.width << "x" << c.height << " mode " << mode << ": " << a;
            if (mode == 4)
            {
                EXPECT_EQ(a, c.whole) << c.width << "x" << c.height;
            }
        }
    }
}

TEST(PupilBandSearch, WithoutBrightPixelsInTheBandTheAreaIsTheCorner)
{
    // The background is one below the level of 175, so the only bright pixel is the one in row 50,
    // outside the band of rows 100 to 300.
    Scene scene(640, 480, 10.0, 174);
    scene.Set(300, 50, 255); // above the band
    scene.detector.m_bandTop = 100;
    scene.detector.m_bandBottom = 300;
    scene.detector.SetSearchArea(false, 3, 320, 240, PupilCandidate{});
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{0, 5, 0, 5}));
}

TEST(PupilBandSearch, TheAreaSurroundsTheBrightPixelsOfTheBandByTwelveMillimetres)
{
    Scene scene(640, 480, 10.0);
    scene.Set(200, 150, 175); // the level itself counts
    scene.Set(400, 210, 250);
    scene.Set(10, 400, 250); // below the band
    scene.detector.m_bandTop = 100;
    scene.detector.m_bandBottom = 300;
    // The centre that is passed plays no part in mode 3: the area comes from the bright pixels and
    // the band alone.
    scene.detector.SetSearchArea(false, 3, 320, 240, PupilCandidate{});
    // Rows 150 to 210 widened by 120 and kept inside the band; columns 200 to 400 widened by 120.
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{100, 300, 80, 520}));

    // Widening gives rows 30 to 520, which the band cuts to 140 to 479, and columns -110 to 520,
    // which the image cuts to 0 to 520.
    scene.detector.m_bandTop = 140;
    scene.detector.m_bandBottom = 479;
    scene.detector.SetSearchArea(false, 3, 320, 240, PupilCandidate{});
    // The pixel in row 400 and column 10 now counts too: 150 - 120 and 400 + 120, 10 - 120 and 400 + 120.
    EXPECT_EQ(AreaOf(scene.detector.m_rowList), (Area{140, 479, 0, 520}));
}

TEST(PupilBandSearch, BrightLinesAreFoundFromEitherEndAndOnlyInsideTheImage)
{
    Scene scene(50, 40, 10.0, 0);
    scene.Set(7, 12, 200);
    scene.Set(30, 25, 220);
    CVdPupilProc& d = scene.detector;
    // The arguments are the first and last line, the line increment, the bytes between lines, the
    // direction, the first and last position, the bytes between positions, and the level. The
    // result is the number of the first line met that has a pixel at or above the level, or -1.
    // Here lines are rows, 50 bytes apart.
    EXPECT_EQ(d.FindBrightLine(0, 39, 1, 50, 1, 0, 49, 1, 200), 12);
    EXPECT_EQ(d.FindBrightLine(0, 39, 1, 50, -1, 0, 49, 1, 200), 25);
    EXPECT_EQ(d.FindBrightLine(0, 39, 1, 50, 1, 0, 49, 1, 221), -1);
    EXPECT_EQ(d.FindBrightLine(0, 39, 1, 50, 1, 8, 49, 1, 200), 25); // positions from 8 miss column 7
    // With the two byte steps swapped the lines are columns and the positions rows: 1 byte between
    // lines, 50 between positions.
    EXPECT_EQ(d.FindBrightLine(0, 49, 1, 1, 1, 0, 39, 50, 200), 7);  // columns
    EXPECT_EQ(d.FindBrightLine(0, 49, 1, 1, -1, 0, 39, 50, 200), 30);
    // Rows from 13 on miss the pixel in row 12, so column 7 no longer counts and column 30 comes
    // first.
    EXPECT_EQ(d.FindBrightLine(0, 49, 1, 1, 1, 13, 39, 50, 200), 30);
    // Lines and positions past the image are not read, and an increment that would not advance still ends.
    EXPECT_EQ(d.FindBrightLine(-100, 100000, 1, 50, -1, -5, 1000, 1, 200), 25);
    // Increments of 0 and -3 act as 1. The direction argument alone decides from which end the
    // search starts.
    EXPECT_EQ(d.FindBrightLine(0, 39, 0, 50, 1, 0, 49, 1, 200), 12);
    EXPECT_EQ(d.FindBrightLine(0, 39, -3, 50, -1, 0, 49, 1, 200), 25);
    // No 8-bit pixel reaches 300. A level cut down to 8 bits would be 44 and wrongly match both
    // pixels.
    EXPECT_EQ(d.FindBrightLine(0, 39, 1, 50, 1, 0, 49, 1, 300), -1);
}

TEST(PupilDetect, ADarkDiscIsFoundAtItsCentre)
{
    struct Case
    {
        double pxPerMm;
        double cx, cy;
        double diameterMm;
    };
    const Case cases[] = {
        {7.0, 151.3, 118.6, 4.0}, {12.0, 203.7, 161.2, 5.0}, {12.0, 180.0, 140.5, 3.0}, {7.0, 160.5, 100.25, 6.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pxPerMm << " px/mm, disc of " << c.diameterMm << " mm at " << c.cx << ", "
                                        << c.cy);
        Scene scene(400, 300, c.pxPerMm);
        // The diameter is given in millimetres but drawn in pixels: 4.0 mm at 7 px/mm is a disc of
        // 28 pixels.
        scene.Disc(c.cx, c.cy, c.diameterMm * c.pxPerMm, 25);
        scene.Detect(4);
        ASSERT_GE(scene.detector.m_candidateCount, 1);
        const PupilCandidate& best = scene.detector.m_candidates[0];
        EXPECT_NEAR(best.x, c.cx, 0.1);
        EXPECT_NEAR(best.y, c.cy, 0.1);
        EXPECT_GT(best.score, 0.1);
        // The fitted radius is the table's radius whose ring holds the most edge points.
        EXPECT_NEAR(best.radius, c.diameterMm / 2, 0.15);
        // The table's step is 0.3 mm, so a tolerance of half a step admits only the nearest
        // radius: for 2.5 mm that is 2.6, while 2.3 is 0.2 away and fails.
        EXPECT_NEAR(best.secondRadius, c.diameterMm / 2, 0.15);
        // These two assertions guard the table access that follows. The radius must equal its
        // table entry exactly, since the fit picks from the table and does not interpolate.
        ASSERT_GE(best.radiusIndex, 0);
        ASSERT_LT(best.radiusIndex, scene.detector.m_radiusCount);
        EXPECT_EQ(scene.detector.m_radii[static_cast<std::size_t>(best.radiusIndex)], best.radius);
        // Candidates are sorted by falling score, which is why index 0 is taken as the best one
        // throughout these tests.
        for (int32_t i = 1; i < scene.detector.m_candidateCount; ++i)
        {
            EXPECT_GE(scene.detector.m_candidates[i - 1].score, scene.detector.m_candidates[i].score);
        }
    }
}

TEST(PupilDetect, ATrackedEyeIsFoundInsideItsTrackingArea)
{
    Scene scene(640, 480, 12.0);
    scene.Disc(500.4, 300.6, 48.0, 25);
    scene.Disc(100.0, 100.0, 48.0, 25); // far outside a 30 mm area around the first
    scene.detector.m_threshold = 60;
    // 30 mm at 12 px/mm are 360 pixels, so the columns start at 490 - 180 = 310. The second disc
    // ends near column 124.
    scene.detector.Detect(false, 0, 0, 490, 295, PupilCandidate{});
    ASSERT_GE(scene.detector.m_candidateCount, 1);
    for (int32_t i = 0; i < scene.detector.m_candidateCount; ++i)
    {
        // Every candidate is checked, not just the best: the far disc has the same size and grey
        // and could score just as well.
        EXPECT_NEAR(scene.detector.m_candidates[static_cast<std::size_t>(i)].x, 500.4, 1.0);
    }
}

TEST(PupilDetect, WithoutEdgeCorrelationTheScoreMustExceedTheMinimum)
{
    // With every weight 0 each criterion scores 1, so a pair scores exactly 1.
    for (const auto& [minScore, found] : {std::pair{1.0, false}, std::pair{0.999, true}})
    {
        Scene scene(300, 240, 10.0);
        PupilProcSettings& s = scene.detector.m_settings;
        s.m_PupilProcCorrelateEdges = false;
        s.m_PupilProcFillRatio_Weight = 0.0;
        s.m_PupilProcSGCDist_Weight = 0.0;
        s.m_PupilProcMinScore = minScore;
        // The constructor has already prepared the detector with default settings, so both steps
        // are repeated. Reset alone would leave the passes as they were converted with edge
        // correlation on.
        scene.detector.Reset();
        scene.frame->m_pixelsPerMmX = 10.000001; // a new geometry converts with the new settings
        scene.detector.UpdatePixelScale();
        scene.Disc(150.0, 120.0, 45.0, 25);
        // This must follow Reset, which would put the index back to 2. The 4 differs from that
        // value, so finding it in the candidate shows where it came from.
        scene.detector.m_lastRadiusIndex = 4;
        scene.Detect(4);
        EXPECT_EQ(scene.detector.m_candidateCount > 0, found) << minScore;
        if (found)
        {
            const PupilCandidate& best = scene.detector.m_candidates[0];
            EXPECT_EQ(best.score, 1.0);
            EXPECT_NEAR(best.x, 150.0, 0.25);
            EXPECT_NEAR(best.y, 120.0, 0.25);
            // No circle was fitted: the radius index is the last one the eye was found with.
            EXPECT_EQ(best.radiusIndex, 4);
            EXPECT_EQ(best.radius, 0.0);
        }
    }
}

TEST(PupilDetect, NoisyAndTinyImagesAreSearchedSafelyAndAFlatOneYieldsNothing)
{
    const int32_t sizes[][2] = {{1, 1}, {2, 3}, {5, 5}, {6, 6}, {17, 3}, {64, 48}};
    for (const auto& size : sizes)
    {
        Scene scene(size[0], size[1], 12.0, 0);
        uint32_t seed = 12345;
        for (int32_t i = 0; i < scene.frame->m_pixelCount; ++i)
        {
            // The fixed seed gives the same noise in each run. Unsigned arithmetic wraps by
            // definition, and the top eight bits are used because the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1664525U + 1013904223U;
            scene.Pixels()[i] = static_cast<uint8_t>(seed >> 24);
        }
        for (int32_t mode : {0, 1, 2, 3, 4})
        {
            scene.detector.m_bandTop = 0;
            // One row past the image's last, so the band search has to cut the band to the image
            // itself.
            scene.detector.m_bandBottom = size[1];
            scene.Detect(mode, size[0] / 2, size[1] / 2);
            // Noise may or may not yield candidates, so only the limit of the candidate array is
            // checked.
            EXPECT_LE(scene.detector.m_candidateCount, CVdPupilProc::kMaxCandidates);
        }
    }
    // A uniform grey has no edges, so no slice can form and no candidate may appear.
    Scene flat(200, 150, 10.0);
    flat.Detect(4);
    EXPECT_EQ(flat.detector.m_candidateCount, 0);
}

TEST(PupilDetect, AFrameOfAnotherSizeThanThePassesFindsNothingUntilRescaled)
{
    Scene scene(300, 240, 10.0);
    scene.Disc(150.0, 120.0, 45.0, 25);
    auto smaller = std::make_unique<CVdMetaImage>(100, 80, false);
    smaller->m_pixelsPerMmX = smaller->m_pixelsPerMmY = 10.0;
    smaller->m_mmPerPixelX = smaller->m_mmPerPixelY = 0.1;
    // The passes still describe 300 x 240 pixels, since UpdatePixelScale is not called. Walking
    // the 100 x 80 frame with them would read beyond its pixels, so Detect has to notice the
    // difference and find nothing.
    scene.detector.m_frame = smaller.get();
    scene.Detect(4);
    EXPECT_EQ(scene.detector.m_candidateCount, 0);
    // The passes were never rebuilt and fit this frame again, so detection works without another
    // UpdatePixelScale. This also takes the detector off the smaller frame before that one is
    // destroyed.
    scene.detector.m_frame = scene.frame.get();
    scene.Detect(4);
    EXPECT_GE(scene.detector.m_candidateCount, 1);
}

TEST(PupilDetect, ATrackedEyeTriesOnlyTheRadiiBesideItsLastOne)
{
    // A disc of 4 mm: radius 2.0 mm, index 5 of the table. The row pass tries the last index and its two
    // neighbours, the column pass the index that the row pass fitted.
    for (const auto& [lastIndex, found] :
         {std::pair{5, true}, std::pair{4, true}, std::pair{0, false}, std::pair{11, false}})
    {
        Scene scene(400, 300, 12.0);
        scene.Disc(200.3, 150.2, 48.0, 25);
        // Written after the constructor, whose Reset sets it to 2. Index 4 tries 3, 4 and 5 and so
        // reaches 2.0 mm. At the table's ends one neighbour is missing: index 0 leaves 0.5 and 0.8
        // mm, index 11 leaves 3.5 and 3.8 mm, all far from the disc.
        scene.detector.m_lastRadiusIndex = lastIndex;
        scene.detector.m_threshold = 60;
        scene.detector.Detect(false, 2, 0, 200, 150, PupilCandidate{});
        SCOPED_TRACE(lastIndex);
        ASSERT_EQ(scene.detector.m_candidateCount > 0, found);
        if (found)
        {
            EXPECT_EQ(scene.detector.m_candidates[0].radius, 2.0);
            EXPECT_NEAR(scene.detector.m_candidates[0].x, 200.3, 0.1);
        }
    }
}

TEST(PupilDetect, AnyNumericSettingLeavesTheRunInsideTheImage)
{
    using D = double PupilProcSettings::*;
    // Pointers to members let one loop write each setting in turn by s.*field. A new numeric
    // setting is covered only once it is added to one of these two lists.
    const D doubles[] = {
        &PupilProcSettings::m_PupilProcQFactorMM,         &PupilProcSettings::m_PupilProcSlopeSpanAngle,
        &PupilProcSettings::m_PupilProcMaxAbsT,           &PupilProcSettings::m_PupilProcMinAbsT,
        &PupilProcSettings::m_PupilProcMaxVecGapMM,       &PupilProcSettings::m_PupilProcMaxSliceSizeMM,
        &PupilProcSettings::m_PupilProcFillRatio_Min,     &PupilProcSettings::m_PupilProcMinSliceSizeMM,
        &PupilProcSettings::m_PupilProcSGCDist_MaxMM,     &PupilProcSettings::m_PupilProcRQFactorMM,
        &PupilProcSettings::m_PupilProcMinScore,          &PupilProcSettings::m_PupilProcRadiusDiff_MaxMM,
        &PupilProcSettings::m_PupilProcSliceContrast_Min, &PupilProcSettings::m_PupilProcRCSGCDist_MaxMM,
        &PupilProcSettings::m_PupilProcRCFillRatio_Min,   &PupilProcSettings::m_valueWithoutKey,
        &PupilProcSettings::m_PupilProcThreshold0,        &PupilProcSettings::m_PupilProcMaxProcessTime};
    using I = int32_t PupilProcSettings::*;
    const I integers[] = {&PupilProcSettings::m_PupilProcVectorIncX, &PupilProcSettings::m_PupilProcVectorIncY};
    const double values[] = {
        0.0, -1.0, 1e-300, 1e300, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    // The largest value would overflow a line counter that adds it without a check; the others
    // would not advance or would run backwards.
    const int32_t counts[] = {0, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};

    // Each call builds new scenes, so exactly one setting is unusual at a time, once with edge
    // correlation and once without. `change` is applied after the constructor has built usable
    // tables from the defaults, so a refused radius step still leaves a table to search with.
    const auto run = [](const auto& change)
    {
        for (bool correlate : {true, false})
        {
            Scene scene(120, 90, 10.0);
            scene.frame->m_replay = true; // a work time of 0 would make a live frame's run sleep between blobs
            scene.Disc(60.0, 45.0, 40.0, 25);
            scene.Disc(3.0, 88.0, 30.0, 20); // cut by the corner
            scene.detector.m_settings.m_PupilProcCorrelateEdges = correlate;
            change(scene.detector.m_settings);
            scene.frame->m_pixelsPerMmX = 10.5; // a new geometry converts with the changed settings
            scene.detector.UpdatePixelScale();
            scene.detector.Reset();
            scene.detector.m_bandTop = 0;
            scene.detector.m_bandBottom = 89;
            for (int32_t mode : {0, 3, 4})
            {
                scene.Detect(mode, 60, 45);
                // A failed assertion leaves only this lambda; the loops below go on with the next
                // value.
                ASSERT_LE(scene.detector.m_candidateCount, CVdPupilProc::kMaxCandidates);
                for (int32_t i = 0; i < scene.detector.m_candidateCount; ++i)
                {
                    const PupilCandidate& c = scene.detector.m_candidates[static_cast<std::size_t>(i)];
                    // Written as lower and upper bounds, so a coordinate that is not a number
                    // fails as well.
                    EXPECT_TRUE(c.x >= 0.0 && c.x < 120.0 && c.y >= 0.0 && c.y < 90.0);
                    EXPECT_TRUE(c.radiusIndex >= 0 && c.radiusIndex < scene.detector.m_radiusCount);
                }
            }
        }
    };
    for (D field : doubles)
    {
        for (double value : values)
        {
            // The lambda captures by reference, which is fine because run calls it before
            // returning.
            run([&](PupilProcSettings& s) { s.*field = value; });
        }
    }
    for (I field : integers)
    {
        for (int32_t value : counts)
        {
            run([&](PupilProcSettings& s) { s.*field = value; });
        }
    }
}
} // namespace VDNB2
