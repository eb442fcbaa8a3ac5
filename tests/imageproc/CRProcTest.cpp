#include "imageproc/CRProc.h"
#include "SmallImages.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr uint8_t kBackground = 60;
constexpr uint8_t kGlint = 255;

std::unique_ptr<CVdMetaImage> MakeFrame(int32_t width, int32_t height, double pixelsPerMm, uint8_t grey = kBackground)
{
    return VDNB2::MakeFrame(width, height, pixelsPerMm, grey);
}

// A saturated disc of radius 4 pixels.
void DrawGlint(CVdMetaImage& frame, int32_t cx, int32_t cy)
{
    DrawDisc(frame, cx, cy, 4.0, kGlint);
}

// A detector bound to `frame`, reset and scaled as the per-eye processor does it.
std::unique_ptr<CVdCRProc> MakeDetector(const CVdMetaImage& frame)
{
    auto detector = std::make_unique<CVdCRProc>();
    detector->m_frame = &frame;
    detector->Reset();
    detector->UpdatePixelScale();
    return detector;
}

PupilCandidate PupilAt(double x, double y)
{
    PupilCandidate pupil;
    pupil.x = x;
    pupil.y = y;
    return pupil;
}

// One row pass over the pixels of `row` (positions 0 to its end), with threshold 175 and slice lengths 1 to 10.
SliceList SliceRow(const std::vector<uint8_t>& row, int32_t mode)
{
    auto frame = MakeFrame(static_cast<int32_t>(row.size()), 1, 10.0);
    std::copy(row.begin(), row.end(), frame->CurrentPixels());
    CVdCRProc detector;
    detector.m_frame = frame.get();
    SliceParams pass;
    pass.extentAlong = frame->m_width;
    pass.extentAcross = 1;
    pass.mode = mode;
    pass.minSliceLength = 1;
    pass.maxSliceLength = 10;
    pass.binWidth = 1.0;
    pass.lineStride = frame->m_width;
    SliceList list;
    list.lastPosition = frame->m_width - 1;
    detector.SliceArea(pass, list);
    return list;
}

TEST(CRProcSlicing, FindsTheSubPixelCrossingsOfABrightRun)
{
    const SliceList list = SliceRow({100, 100, 200, 220, 100}, SliceParams::DarkMedian);
    ASSERT_EQ(list.sliceCount, 1);
    const SliceRecord& slice = list.slices[0];
    EXPECT_DOUBLE_EQ(slice.start, 1.75);
    EXPECT_DOUBLE_EQ(slice.end, 3.375);
    EXPECT_DOUBLE_EQ(slice.centre, 2.5625);
    EXPECT_DOUBLE_EQ(slice.bin, 2.5625);
    EXPECT_EQ(slice.peak, 220);
    EXPECT_EQ(slice.blobIndex, -1);
    EXPECT_EQ(list.darkMedian, 100);
}

TEST(CRProcSlicing, DarkMedianLeavesOutTheFirstPositionAndBrightPixels)
{
    EXPECT_EQ(SliceRow({0, 10, 20, 30, 40}, SliceParams::DarkMedian).darkMedian, 20);
    EXPECT_EQ(SliceRow({0, 10, 20, 250, 30, 40}, SliceParams::DarkMedian).darkMedian, 20);
    EXPECT_EQ(SliceRow({200, 201}, SliceParams::DarkMedian).darkMedian, 0);
}

TEST(CRProcSlicing, DropsRunsOutsideTheLengthsAndAtTheAreaEnds)
{
    const struct
    {
        std::vector<uint8_t> row;
        int32_t slices;
    } cases[] = {
        {{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}, 1},      // 10 pixels: the maximum
        {{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}, 0}, // 11 pixels
        {{255, 255, 0, 0}, 0},                                                 // bright at the first position
        {{0, 0, 255, 255}, 0},                                                 // still bright at the last
        {{0, 255, 0, 255, 0}, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(SliceRow(c.row, SliceParams::DarkMedian).sliceCount, c.slices) << c.row.size();
    }
}

TEST(CRProcSlicing, ContrastTestComparesThePeakWithTheDarkestNeighbour)
{
    EXPECT_EQ(SliceRow({150, 150, 150, 200, 200, 150, 150, 150}, SliceParams::ContrastTest).sliceCount, 0);
    EXPECT_EQ(SliceRow({150, 150, 100, 200, 200, 150, 150, 150}, SliceParams::ContrastTest).sliceCount, 1);
    EXPECT_EQ(SliceRow({150, 150, 0, 200, 200, 150, 150, 150}, SliceParams::ContrastTest).sliceCount, 1);
    // The same runs without the test.
    EXPECT_EQ(SliceRow({150, 150, 150, 200, 200, 150, 150, 150}, SliceParams::DarkMedian).sliceCount, 1);
}

TEST(CRProcSlicing, TheEightHundredthSliceEndsTheSlicingInsideALine)
{
    // 11 runs a row: the 800th slice is the 8th run of row 72, and nothing after it is looked at.
    auto frame = MakeFrame(23, 100, 10.0, 0);
    for (int32_t y = 0; y < 100; ++y)
    {
        for (int32_t x = 1; x < 23; x += 2)
        {
            SetPixel(*frame, x, y, kGlint);
        }
    }
    CVdCRProc detector;
    detector.m_frame = frame.get();
    SliceParams pass;
    pass.extentAlong = 23;
    pass.extentAcross = 100;
    pass.mode = SliceParams::DarkMedian;
    pass.minSliceLength = 1;
    pass.maxSliceLength = 10;
    pass.lineStride = 23;
    SliceList list;
    list.lastLine = 99;
    list.lastPosition = 22;
    detector.SliceArea(pass, list);
    ASSERT_EQ(list.sliceCount, SliceList::kCapacity);
    EXPECT_EQ(list.slices[799].line, 72);
    EXPECT_DOUBLE_EQ(list.slices[799].centre, 15.0);
}

TEST(CRProcGrouping, TakesTheBestNeighbouringBinsAndLeavesTheRest)
{
    CVdCRProc detector;
    SliceParams pass;
    pass.binCount = 10;
    SliceList list;
    const double bins[] = {4.0, 5.2, 6.0, 4.4, 5.0, 1.0};
    for (int32_t i = 0; i < 6; ++i)
    {
        list.slices[static_cast<std::size_t>(i)] = {bins[i], bins[i], bins[i], bins[i], -1, i, 180 + i};
    }
    list.sliceCount = 6;
    SliceBlob blob;
    detector.GroupSlices(pass, list, 3, blob);
    ASSERT_EQ(blob.entryCount, 4);
    EXPECT_EQ(blob.entries[0].sliceIndex, 0);
    EXPECT_EQ(blob.entries[1].sliceIndex, 1);
    EXPECT_EQ(blob.entries[2].sliceIndex, 3);
    EXPECT_EQ(blob.entries[3].sliceIndex, 4);
    EXPECT_EQ(blob.peak, 184);
    EXPECT_EQ(list.slices[2].blobIndex, -1);
    EXPECT_EQ(list.slices[5].blobIndex, -1);
    EXPECT_EQ(list.slices[4].blobIndex, 3);

    // The next blob sees only what is left: bins 1 and 6 tie as pairs (0, 1), (1, 2), (5, 6), (6, 7); the
    // lowest pair wins.
    SliceBlob next;
    detector.GroupSlices(pass, list, 4, next);
    ASSERT_EQ(next.entryCount, 1);
    EXPECT_EQ(next.entries[0].sliceIndex, 5);
}

TEST(CRProcGrouping, AFullBlobLeavesFurtherSlicesFree)
{
    CVdCRProc detector;
    SliceParams pass;
    pass.binCount = 4;
    SliceList list;
    list.sliceCount = SliceBlob::kCapacity + 5;
    for (int32_t i = 0; i < list.sliceCount; ++i)
    {
        list.slices[static_cast<std::size_t>(i)] = {1.0, 1.0, 1.0, 1.0, -1, i, 0};
    }
    SliceBlob blob;
    detector.GroupSlices(pass, list, 0, blob);
    EXPECT_EQ(blob.entryCount, SliceBlob::kCapacity);
    EXPECT_EQ(list.slices[SliceBlob::kCapacity].blobIndex, -1);
}

// Pupil at (100, 80); the row-pass area is centred 1 mm (10 px) below it, where the glints lie.
struct GlintPairImage : ::testing::Test
{
    std::unique_ptr<CVdMetaImage> frame = MakeFrame(200, 160, 10.0);
};

TEST_F(GlintPairImage, FindsTwoGlintsThreeMillimetresApart)
{
    DrawGlint(*frame, 85, 90);
    DrawGlint(*frame, 115, 90);
    auto detector = MakeDetector(*frame);
    for (int32_t run = 0; run < 2; ++run) // the second run finds the same: nothing is left behind
    {
        detector->FindGlintPair(PupilAt(100.0, 80.0));
        ASSERT_EQ(detector->m_resultCount, 2);
        EXPECT_DOUBLE_EQ(detector->m_candidates[0].x, 85.0);
        EXPECT_DOUBLE_EQ(detector->m_candidates[0].y, 90.0);
        EXPECT_DOUBLE_EQ(detector->m_candidates[1].x, 115.0);
        EXPECT_DOUBLE_EQ(detector->m_candidates[1].y, 90.0);
        EXPECT_EQ(detector->m_candidates[0].rowEntries, 9);
        EXPECT_EQ(detector->m_candidates[0].columnEntries, 9);
        EXPECT_GT(detector->m_candidates[0].score, 0.0);
    }
}

// A pixel just above the threshold on a grey row: too faint against its row to be a glint itself.
void DrawFaintSpot(CVdMetaImage& frame, int32_t x, int32_t y, uint8_t rowGrey)
{
    for (int32_t column = 60; column <= 140; ++column)
    {
        SetPixel(frame, column, y, rowGrey);
    }
    SetPixel(frame, x, y, 180);
}

TEST_F(GlintPairImage, RefusesAPairWhoseMidpointIsBright)
{
    DrawGlint(*frame, 85, 90);
    DrawGlint(*frame, 115, 90);
    DrawFaintSpot(*frame, 100, 97, 120); // within a quarter of 3 mm of the glints' row
    auto detector = MakeDetector(*frame);
    detector->FindGlintPair(PupilAt(100.0, 80.0));
    EXPECT_EQ(detector->m_resultCount, 0);

    DrawFaintSpot(*frame, 100, 97, kBackground);
    SetPixel(*frame, 100, 97, kBackground);
    DrawFaintSpot(*frame, 100, 99, 120); // just beyond it
    detector->FindGlintPair(PupilAt(100.0, 80.0));
    EXPECT_EQ(detector->m_resultCount, 2);
}

TEST_F(GlintPairImage, TakesTheNextPairWhenTheBestOneIsRefused)
{
    // A bright spot between the glints refuses their pair; the spot is a weak glint of its own, and its pair
    // with the first glint (1.5 mm apart, a worse spacing) is taken instead.
    DrawGlint(*frame, 85, 90);
    DrawGlint(*frame, 115, 90);
    SetPixel(*frame, 100, 96, kGlint);
    auto detector = MakeDetector(*frame);
    detector->FindGlintPair(PupilAt(100.0, 80.0));
    ASSERT_EQ(detector->m_resultCount, 2);
    EXPECT_DOUBLE_EQ(detector->m_candidates[0].x, 85.0);
    EXPECT_DOUBLE_EQ(detector->m_candidates[1].x, 100.0);
}

TEST_F(GlintPairImage, NeedsTwoGlintsAtASpacingInsideTheLimits)
{
    DrawGlint(*frame, 70, 90);
    auto detector = MakeDetector(*frame);
    detector->FindGlintPair(PupilAt(100.0, 80.0));
    EXPECT_EQ(detector->m_resultCount, 0);

    DrawGlint(*frame, 130, 90); // 6 mm apart, beyond the 5 mm maximum
    detector->FindGlintPair(PupilAt(100.0, 80.0));
    EXPECT_EQ(detector->m_resultCount, 0);
}

TEST_F(GlintPairImage, ColumnBinsStayAtOnePixelWhenTheRowBinsGrow)
{
    auto detector = MakeDetector(*frame);
    EXPECT_DOUBLE_EQ(detector->m_rowPass.binWidth, 2.0);
    EXPECT_DOUBLE_EQ(detector->m_columnPass.binWidth, 1.0);
    EXPECT_EQ(detector->m_rowPass.binCount, 100);
    EXPECT_EQ(detector->m_columnPass.binCount, 160);
}

TEST(CRProcBounds, StaysInsideTinyImagesAndAtTheBorder)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int32_t width, height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 7}, {3, 3}, {64, 48}};
    const double places[] = {0.0, -1.0, 1.0, 30.0, 1e12, -1e12, kNaN};
    for (const auto& size : sizes)
    {
        auto frame = MakeFrame(size.width, size.height, 10.0, kGlint);
        for (int32_t x = 0; x < size.width; x += 2)
        {
            SetPixel(*frame, x, 0, 0);
        }
        auto detector = MakeDetector(*frame);
        for (double x : places)
        {
            for (double y : places)
            {
                detector->FindGlintPair(PupilAt(x, y));
                EXPECT_TRUE(detector->m_resultCount == 0 || detector->m_resultCount == 2);
                if (size.width * size.height == 1)
                {
                    EXPECT_EQ(detector->m_resultCount, 0);
                }
            }
        }
    }
}

constexpr double CRProcSettings::*kAllFields[] = {
    &CRProcSettings::m_CRProcXDistRefMM,       &CRProcSettings::m_CRProcContrast_Min,
    &CRProcSettings::m_CRProcMaxSliceSizeMM,   &CRProcSettings::m_CRProcMaxVecGapMM,
    &CRProcSettings::m_CRProcMinSliceSizeMM,   &CRProcSettings::m_CRProcFillRatio_Min,
    &CRProcSettings::m_CRProcSGXYOffset_MaxMM, &CRProcSettings::m_CRProcSGXYOffset_Weight,
    &CRProcSettings::m_CRProcXDist_MaxMM,      &CRProcSettings::m_CRProcXDist_MinMM,
    &CRProcSettings::m_CRProcXDist_Weight,     &CRProcSettings::m_CRProcYDist_Weight,
    &CRProcSettings::m_CRProcThreshold0,       &CRProcSettings::m_CRProcContrast_Weight,
    &CRProcSettings::m_CRProcFillRatio_Weight, &CRProcSettings::m_CRProcMaxSizeMM,
    &CRProcSettings::m_CRProcMinSizeMM,        &CRProcSettings::m_CRProcXDPrSASizeXMM,
    &CRProcSettings::m_CRProcXDPrSASizeYMM,    &CRProcSettings::m_CRProcSAXOffsetMM,
    &CRProcSettings::m_CRProcQFactorMM,        &CRProcSettings::m_CRProcYDist_MaxMM,
    &CRProcSettings::m_CRProcYDPrSASizeXMM,    &CRProcSettings::m_CRProcYDPrSASizeYMM,
    &CRProcSettings::m_CRProcYOffset_Weight,
};

TEST(CRProcBounds, AnySettingOrScaleGivesAResultAndNoFault)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -1.0, 1e-300, 1e300, kNaN, kInf};
    auto frame = MakeFrame(120, 100, 10.0);
    DrawGlint(*frame, 45, 60);
    DrawGlint(*frame, 75, 60);
    const CRProcSettings defaults = CVdCRProc().GetSettings();
    for (double CRProcSettings::*field : kAllFields)
    {
        for (double value : values)
        {
            CRProcSettings settings = defaults;
            settings.*field = value;
            CVdCRProc detector;
            detector.SetSettings(settings);
            detector.m_frame = frame.get();
            detector.Reset();
            detector.UpdatePixelScale();
            detector.FindGlintPair(PupilAt(60.0, 50.0));
            EXPECT_TRUE(detector.m_resultCount == 0 || detector.m_resultCount == 2) << value;
            EXPECT_LE(detector.m_histogramCapacity, CVdCRProc::kMaxHistogramBins);
        }
    }
    for (double scale : values)
    {
        auto scaled = MakeFrame(120, 100, scale);
        DrawGlint(*scaled, 45, 60);
        auto detector = MakeDetector(*scaled);
        detector->FindGlintPair(PupilAt(60.0, 50.0));
        EXPECT_TRUE(detector->m_resultCount == 0 || detector->m_resultCount == 2) << scale;
    }
}
} // namespace
} // namespace VDNB2
