/*
 * Checks the tables that a CVdPupilProc prepares before it searches a frame. Reset turns the
 * settings into the radii, the absolute thresholds and the limits of the criteria;
 * UpdatePixelScale turns the frame's size and scale into a row pass, a column pass and the
 * histogram that both must fit. The tests write settings and frame fields directly, call one of
 * the two and read the members back. The detector holds a bare pointer to the frame, so each test
 * keeps its frame alive while the detector uses it.
 */
#include "camera/MetaImage.h"
#include "core/Log.h"
#include "imageproc/PupilProc.h"
#include "support/TempFolder.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace VDNB2
{
namespace
{
// The reciprocal becomes 0 for a scale that is zero, negative or not a number, because the
// comparison with 0.0 is false for all three. Such a frame therefore carries a bad scale on one
// side and a harmless 0 on the other.
std::unique_ptr<CVdMetaImage> Frame(int32_t width, int32_t height, double pxPerMmX, double pxPerMmY)
{
    auto frame = std::make_unique<CVdMetaImage>(width, height, false);
    frame->m_pixelsPerMmX = pxPerMmX;
    frame->m_pixelsPerMmY = pxPerMmY;
    frame->m_mmPerPixelX = pxPerMmX > 0.0 ? 1.0 / pxPerMmX : 0.0;
    frame->m_mmPerPixelY = pxPerMmY > 0.0 ? 1.0 / pxPerMmY : 0.0;
    return frame;
}

// Copies only the m_radiusCount entries in use. The copy stays as it was when a later Reset
// rewrites the table, so it can serve as the reference for one.
std::vector<double> Radii(const CVdPupilProc& detector)
{
    return {detector.m_radii.get(), detector.m_radii.get() + detector.m_radiusCount};
}
} // namespace

TEST(PupilGeometry, ResetWithDefaultsBuildsTwelveRadiiAndEightThresholds)
{
    CVdPupilProc detector;
    // Both indices start away from the 2 that is expected below, so the test fails if Reset does
    // not write them.
    detector.m_lastRadiusIndex = 7;
    detector.m_thresholdCycleIndex = 5;
    detector.Reset();

    const std::vector<double> expected{0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9, 3.2, 3.5, 3.8};
    const std::vector<double> radii = Radii(detector);
    ASSERT_EQ(radii.size(), expected.size());
    for (std::size_t i = 0; i < radii.size(); ++i)
    {
        EXPECT_NEAR(radii[i], expected[i], 1e-12) << i;
    }
    // The eight thresholds run evenly from 20 to 80 and are rounded: 20 + 60/7 = 28.57 gives 29,
    // 20 + 3 x 60/7 = 45.71 gives 46.
    EXPECT_EQ(detector.m_absoluteThresholds, (std::array<int32_t, 8>{20, 29, 37, 46, 54, 63, 71, 80}));
    EXPECT_EQ(detector.m_lastRadiusIndex, 2);
    EXPECT_EQ(detector.m_thresholdCycleIndex, 2);
    EXPECT_EQ(detector.m_rowPass.timingFlag, 0);
    EXPECT_EQ(detector.m_columnPass.timingFlag, 1);
    // The two fill limits are held as squares, 0.0625 and 0.25, while the gap's limit stays a
    // plain 0.5. All of these are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(detector.m_fillRatio.minimum, 0.25 * 0.25);
    EXPECT_EQ(detector.m_circleFill.minimum, 0.5 * 0.5);
    EXPECT_EQ(detector.m_circleGap.minimum, 0.5);
    EXPECT_EQ(detector.m_sgCentreDistance.maximum, 2.0);
}

TEST(PupilGeometry, RadiusStepsOutsideTheTableKeepThePreviousTable)
{
    // 0.035 mm still gives 100 radii; a finer or a much coarser step, zero, a negative step or no number at all
    // cannot be built and leave the table and the step that the circle fit spaces its centres by.
    CVdPupilProc detector;
    detector.m_settings.m_PupilProcRQFactorMM = 0.035;
    detector.Reset();
    EXPECT_EQ(detector.m_radiusCount, 100);
    EXPECT_NEAR(detector.m_radii[99], 0.5 + 99 * 0.035, 1e-12);

    detector.m_settings.m_PupilProcRQFactorMM = 0.5;
    detector.Reset();
    const std::vector<double> kept = Radii(detector);
    // Radius i is 0.5 + i x step, so the eight radii at a step of 0.5 end at 0.5 + 7 x 0.5 = 4.0
    // mm.
    ASSERT_EQ(kept.size(), 8U);
    for (double step :
         {0.03, 1.8, 0.0, -0.3, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        detector.m_settings.m_PupilProcRQFactorMM = step;
        detector.Reset();
        // The comparison is exact on purpose: a refused step must leave the old table untouched,
        // not rebuild a similar one. The same detector goes through all six steps, so each one
        // also meets the state the previous refusal left.
        EXPECT_EQ(Radii(detector), kept) << step;
        EXPECT_EQ(detector.m_radiusStep, 0.5) << step;
    }
}

TEST(PupilGeometry, ThresholdsAndIncrementsFromExtremeSettingsStayDefined)
{
    CVdPupilProc detector;
    detector.m_settings.m_PupilProcMinAbsT = std::numeric_limits<double>::quiet_NaN();
    detector.m_settings.m_PupilProcMaxAbsT = 1e300;
    detector.m_settings.m_PupilProcVectorIncX = 0;
    detector.m_settings.m_PupilProcVectorIncY = -4;
    detector.Reset();
    for (int32_t t : detector.m_absoluteThresholds)
    {
        EXPECT_EQ(t, 0); // not a number throughout
    }
    // The settings 0 and -4 are both raised to 1, since a loop over the lines would not advance
    // with them.
    EXPECT_EQ(detector.m_rowPass.lineIncrement, 1);
    EXPECT_EQ(detector.m_columnPass.lineIncrement, 1);

    detector.m_settings.m_PupilProcMinAbsT = -1e300;
    detector.m_settings.m_PupilProcMaxAbsT = 1e300;
    detector.m_settings.m_PupilProcVectorIncX = 3;
    detector.Reset();
    // The ends saturate at the limits of int32_t. A plain cast of 1e300 would be undefined
    // behaviour.
    EXPECT_EQ(detector.m_absoluteThresholds[0], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(detector.m_absoluteThresholds[7], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(detector.m_rowPass.lineIncrement, 3);
}

// One scale and the pass values expected from it, with all lengths in pixels. Each is a length in
// millimetres times the scale: a longest slice of 12 mm gives 120 at 10 px/mm and 84 at 7 px/mm.
struct ScaleCase
{
    double pxPerMm;
    bool correlateEdges;
    double binWidth;
    int32_t maxSlice;
    int32_t minSlice;
    int32_t maxGap;
    // Half a millimetre of slices with edge correlation, a quarter without: at 10 px/mm that is 5
    // against 2.5, rounded up to 3.
    int32_t minSlices;
    int32_t largestPupil;
    // At 10 px/mm: (480 x 0.57735 x 0.5 + 640) / 3.0 = 259.5, so 260. The column pass swaps the
    // two sides: (640 x 0.57735 x 0.5 + 480) / 3.0 = 221.6, so 222.
    int32_t rowLastBin;    // 640 x 480 image
    int32_t columnLastBin; // the same image across
};

TEST(PupilGeometry, PassesFollowThePixelScale)
{
    // Last bins: ceil((lines x tan 30 degrees x 0.5 + line length) / bin width).
    const ScaleCase cases[] = {
        {10.0, true, 3.0, 120, 10, 30, 5, 80, 260, 222},
        {10.0, false, 3.0, 120, 10, 30, 3, 80, 260, 222}, // round(2.5) = 3
        {7.0, true, 2.1, 84, 7, 21, 4, 56, 371, 317},     // round(3.5) = 4
        {12.0, true, 3.6, 144, 12, 36, 6, 96, 217, 185},
    };
    for (const ScaleCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pxPerMm << " px/mm, correlation " << c.correlateEdges);
        CVdPupilProc detector;
        detector.m_settings.m_PupilProcCorrelateEdges = c.correlateEdges;
        auto frame = Frame(640, 480, c.pxPerMm, c.pxPerMm);
        detector.m_frame = frame.get();
        detector.UpdatePixelScale();
        for (const SliceParams* pass : {&detector.m_rowPass, &detector.m_columnPass})
        {
            EXPECT_NEAR(pass->binWidth, c.binWidth, 1e-12);
            EXPECT_EQ(pass->maxSliceLength, c.maxSlice);
            EXPECT_EQ(pass->minSliceLength, c.minSlice);
            EXPECT_EQ(pass->maxLineGap, c.maxGap);
            EXPECT_EQ(pass->minSlices, c.minSlices);
            EXPECT_EQ(pass->largestPupilDiameter, c.largestPupil);
        }
        EXPECT_EQ(detector.m_rowPass.lastBinIndex, c.rowLastBin);
        EXPECT_EQ(detector.m_columnPass.lastBinIndex, c.columnLastBin);
        // A line of the row pass is an image row: the next line is 640 bytes on, the next pixel 1.
        // The column pass swaps the two steps, so one parameter type describes both directions.
        EXPECT_EQ(detector.m_rowPass.lineCount, 480);
        EXPECT_EQ(detector.m_rowPass.lineStride, 640);
        EXPECT_EQ(detector.m_rowPass.pixelStep, 1);
        EXPECT_EQ(detector.m_columnPass.lineCount, 640);
        EXPECT_EQ(detector.m_columnPass.lineStride, 1);
        EXPECT_EQ(detector.m_columnPass.pixelStep, 640);
    }
}

TEST(PupilGeometry, CurvesRunAtTheirSlopesAroundTheLevelCurve)
{
    CVdPupilProc detector;
    auto frame = Frame(640, 480, 10.0, 10.0);
    detector.m_frame = frame.get();
    detector.UpdatePixelScale();

    const SliceParams& row = detector.m_rowPass;
    const double t = std::tan(30.0 * 0.01745329251994);
    // The quarter of the span makes up for the steepest curve's fall over half the lines: 240 x
    // 0.288675 = 69.28 = 480 x 0.57735 x 0.25. What is left at the lowest point is 640 + 1 pixels,
    // which keeps the curves positive.
    const double offset = 480 * t * 0.25 + 640 + 1;
    for (int32_t i : {0, 1, 240, 479})
    {
        EXPECT_NEAR(row.Curve(15)[static_cast<std::size_t>(i)], offset / 3.0, 1e-9) << i;
    }
    // The steepest curves: slope -t/2 and +t/2 pixels per line, seen from the middle line 240.
    EXPECT_NEAR(row.Curve(0)[0], (-240 * (-t / 2) + offset) / 3.0, 1e-9);
    EXPECT_NEAR(row.Curve(30)[479], (239 * (t / 2) + offset) / 3.0, 1e-9);
    // Neighbouring lines of one curve differ by its slope divided by the bin width. Curve 20 has
    // the slope -t/2 + 20t/30 = t/6, about 0.096 pixels per line or 0.032 bins.
    EXPECT_NEAR(row.Curve(20)[101] - row.Curve(20)[100], (-t / 2 + 20 * t / 30) / 3.0, 1e-12);
    // Every value is positive, so a slice centre can always be binned against it.
    for (int32_t k = 0; k < SliceParams::kCurveCount; ++k)
    {
        // The curves are straight, so the values at the first and last line bound all those
        // between.
        EXPECT_GT(row.Curve(k)[0], 0.0);
        EXPECT_GT(row.Curve(k)[479], 0.0);
    }
}

TEST(PupilGeometry, AnUnchangedGeometryKeepsThePassesWhenSettingsChange)
{
    CVdPupilProc detector;
    auto frame = Frame(640, 480, 10.0, 10.0);
    detector.m_frame = frame.get();
    detector.UpdatePixelScale();
    detector.m_settings.m_PupilProcMaxSliceSizeMM = 5.0;
    detector.m_settings.m_PupilProcQFactorMM = 1.0;
    // The geometry is the same as at the first call, so the passes keep 120 and 3.0 although the
    // settings now ask for 50 and 10.0.
    detector.UpdatePixelScale();
    EXPECT_EQ(detector.m_rowPass.maxSliceLength, 120);
    EXPECT_EQ(detector.m_rowPass.binWidth, 3.0);

    // Any one of the six values changing rebuilds both passes with the new settings.
    frame->m_mmPerPixelY = 0.1000001;
    detector.UpdatePixelScale();
    // The lengths come from the pixels per millimetre, still 10: 5.0 mm gives 50 pixels and 1.0 mm
    // a bin of 10.0. The changed reciprocal only triggers the rebuild.
    EXPECT_EQ(detector.m_rowPass.maxSliceLength, 50);
    EXPECT_EQ(detector.m_columnPass.binWidth, 10.0);
}

TEST(PupilGeometry, WithoutAFrameNothingIsBuilt)
{
    CVdPupilProc detector;
    detector.UpdatePixelScale();
    EXPECT_EQ(detector.m_imageWidth, 0);
    EXPECT_EQ(detector.m_rowPass.lineCount, 0);
}

TEST(PupilGeometry, TooManyLinesLeaveThePassesUnusableUntilAUsableGeometry)
{
    CVdPupilProc detector;
    // The lines of the column pass are the image's columns, so the width of 5001 is what exceeds
    // the limit; the 8 rows fit easily.
    auto wide = Frame(5001, 8, 10.0, 10.0);
    detector.m_frame = wide.get();
    detector.UpdatePixelScale();
    EXPECT_FALSE(detector.m_passesUsable);

    auto fits = Frame(5000, 8, 10.0, 10.0);
    detector.m_frame = fits.get();
    detector.UpdatePixelScale();
    EXPECT_TRUE(detector.m_passesUsable);
}

TEST(PupilGeometry, TablesThatCannotBeBuiltAreLoggedWithTheirTexts)
{
    test::TempFolder folder;
    const std::string path = folder.File("log.txt");
    ASSERT_TRUE(LogStart(path.c_str(), 100000, 1, false));
    CVdPupilProc detector;
    detector.m_settings.m_PupilProcRQFactorMM = 0.03;
    detector.Reset();
    auto wide = Frame(5001, 8, 10.0, 10.0);
    detector.m_frame = wide.get();
    detector.UpdatePixelScale();
    // The log is stopped before its file is read, so that both messages are in it.
    LogStop();

    std::string text = test::ReadFileBytes(path).value_or("");
    // Without carriage returns the expected texts match whichever line ending the log writes.
    std::erase(text, '\r');
    EXPECT_NE(text.find("*** RCNumR > m_s_MaxRCNumR or ..***\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MAXFOVXY too small\n"), std::string::npos) << text;
}

TEST(PupilGeometry, TheHistogramGrowsByDoublingAndNeverWithoutBound)
{
    CVdPupilProc detector;
    // Bins a pixel wide (bin width at least 1) over a 5000-pixel row need more than the first 4000 bins.
    auto coarse = Frame(5000, 2600, 0.5, 0.5);
    detector.m_frame = coarse.get();
    // 0.3 mm at 0.5 px/mm would be a bin of 0.15 pixels, which is raised to 1. The row pass then
    // needs 5751 bins and the first 4000 are doubled once.
    detector.UpdatePixelScale();
    EXPECT_EQ(detector.m_histogramCapacity, 8000);
    EXPECT_EQ(detector.m_rowPass.lastBinIndex, 5751); // ceil(2600 x tan 30 x 0.5 + 5000)

    // A span of slopes close to a right angle asks for far more bins: the histogram doubles at each new
    // geometry up to its limit, and the passes are cut to what it holds.
    detector.m_settings.m_PupilProcSlopeSpanAngle = 89.999;
    for (int i = 0; i < 12; ++i)
    {
        // Each round needs a scale not used before, as an unchanged geometry would return early
        // without growing anything. The tangent of 89.999 degrees is about 57296, so the row pass
        // asks for some 74 million bins.
        coarse->m_pixelsPerMmX = 0.5 + 0.01 * (i + 1);
        detector.UpdatePixelScale();
        EXPECT_LE(detector.m_histogramCapacity, CVdPupilProc::kMaxHistogramBins);
        EXPECT_LT(detector.m_rowPass.lastBinIndex, detector.m_histogramCapacity);
        EXPECT_LT(detector.m_columnPass.lastBinIndex, detector.m_histogramCapacity);
    }
    EXPECT_EQ(detector.m_histogramCapacity, CVdPupilProc::kMaxHistogramBins);
}

TEST(PupilGeometry, ScalesThatAreZeroHugeOrNotANumberGiveDefinedPasses)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, not a number, far too large beside far too small, negative, and one usable axis beside
    // an unusable one. The slope span is not a number in each case as well.
    const double cases[][2] = {{0.0, 0.0}, {nan, nan}, {1e300, 1e-300}, {-10.0, 10.0}, {10.0, 0.0}};
    for (const auto& c : cases)
    {
        CVdPupilProc detector;
        detector.m_settings.m_PupilProcSlopeSpanAngle = nan;
        auto frame = Frame(64, 48, c[0], c[1]);
        detector.m_frame = frame.get();
        detector.UpdatePixelScale();
        for (const SliceParams* pass : {&detector.m_rowPass, &detector.m_columnPass})
        {
            // A comparison with a value that is not a number is false, so these checks also fail
            // on a bin width that is not a number.
            EXPECT_GE(pass->binWidth, 1.0);
            EXPECT_GE(pass->lastBinIndex, 0);
            EXPECT_LT(pass->lastBinIndex, detector.m_histogramCapacity);
            EXPECT_GE(pass->minSlices, 1);
            for (int32_t k = 0; k < SliceParams::kCurveCount; ++k)
            {
                EXPECT_TRUE(std::isfinite(pass->Curve(k)[0])) << c[0] << " " << c[1];
            }
        }
    }
}
} // namespace VDNB2
