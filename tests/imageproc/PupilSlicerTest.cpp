#include "SmallImages.h"
#include "imageproc/PupilProc.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr uint8_t kIris = 100;
constexpr uint8_t kPupil = 20;

// One row of pixels and a pass over it: threshold 50, dark slices of 2 to `maxLength` pixels.
struct LineScan
{
    std::unique_ptr<CVdMetaImage> frame;
    std::unique_ptr<CVdPupilProc> detector = std::make_unique<CVdPupilProc>();
    SliceParams pass;
    SliceList list;

    LineScan(const std::vector<uint8_t>& row, int32_t maxLength)
    {
        frame = MakeFrame(static_cast<int32_t>(row.size()), 1, 10.0, 0);
        SetRow(*frame, 0, row);
        detector->m_frame = frame.get();
        detector->m_threshold = 50;
        pass.lineCount = 1;
        pass.lineLength = frame->m_width;
        pass.lineStride = frame->m_width;
        pass.minSliceLength = 2;
        pass.maxSliceLength = maxLength;
        list.lastPosition = frame->m_width - 1;
    }

    std::vector<double> Falling() const
    {
        return {detector->m_fallingPositions.get(), detector->m_fallingPositions.get() + detector->m_fallingCount};
    }
    std::vector<double> Rising() const
    {
        return {detector->m_risingPositions.get(), detector->m_risingPositions.get() + detector->m_risingCount};
    }
};

std::vector<uint8_t> Repeat(std::vector<uint8_t> row, const std::vector<uint8_t>& group, int32_t times)
{
    for (int32_t i = 0; i < times; ++i)
    {
        row.insert(row.end(), group.begin(), group.end());
    }
    return row;
}

TEST(PupilEdges, LeadingDarkPixelsStartNoEdge)
{
    LineScan scan({20, 20, 20, 100, 100, 100, 20, 20, 20, 100, 100, 100}, 100);
    scan.detector->ScanLineEdges(scan.pass, scan.list, 0);
    EXPECT_EQ(scan.Falling(), std::vector<double>{5.625});
    EXPECT_EQ(scan.Rising(), std::vector<double>{8.375});
}

TEST(PupilEdges, OnlyTwoEdgesCountCloseToTheLastFarOne)
{
    // Falling edges at 2, 6, ..., 22 and rising edges at 4, 8, ..., 24.
    const std::vector<uint8_t> row = Repeat({100, 100}, {20, 20, 100, 100}, 6);
    const struct
    {
        int32_t maxLength;
        std::vector<double> falling;
        std::vector<double> rising;
    } cases[] = {
        {100, {1.625, 5.625}, {3.375, 7.375}},
        // The falling edge at 22 is far enough from position 0, and so is the rising edge at 20 exactly; the
        // next rising edge is close to that one again and counts once more.
        {20, {1.625, 5.625, 21.625}, {3.375, 7.375, 19.375, 23.375}},
        {3, {1.625, 5.625, 9.625, 13.625, 17.625, 21.625}, {3.375, 7.375, 11.375, 15.375, 19.375, 23.375}},
    };
    for (const auto& c : cases)
    {
        LineScan scan(row, c.maxLength);
        scan.detector->ScanLineEdges(scan.pass, scan.list, 0);
        EXPECT_EQ(scan.Falling(), c.falling) << c.maxLength;
        EXPECT_EQ(scan.Rising(), c.rising) << c.maxLength;
    }
}

TEST(PupilEdges, RefusesAnEdgeBesideAGlintOrWithoutContrast)
{
    LineScan glint({100, 100, 100, 255, 20, 20, 20, 100, 100, 100}, 100);
    glint.detector->ScanLineEdges(glint.pass, glint.list, 0);
    EXPECT_EQ(glint.detector->m_fallingCount, 0);
    EXPECT_EQ(glint.detector->m_risingCount, 1);

    LineScan faint({60, 60, 60, 40, 40, 40, 60, 60, 60}, 100); // 60 / 40 is below 1.7
    faint.detector->ScanLineEdges(faint.pass, faint.list, 0);
    EXPECT_EQ(faint.detector->m_fallingCount, 0);
    EXPECT_EQ(faint.detector->m_risingCount, 0);
}

TEST(PupilSlicing, PairsEachFallingEdgeWithAtMostTwoRisingEdges)
{
    std::vector<uint8_t> row(25, kIris);
    row = Repeat(row, {20, 20, 20, 100, 100, 100}, 3);
    LineScan scan(row, 20);
    scan.detector->SliceArea(scan.pass, scan.list);
    const std::vector<std::pair<double, double>> expected{
        {24.625, 27.375}, {24.625, 33.375}, {30.625, 33.375}, {30.625, 39.375}, {36.625, 39.375}};
    ASSERT_EQ(scan.list.sliceCount, static_cast<int32_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(scan.list.slices[i].start, expected[i].first);
        EXPECT_DOUBLE_EQ(scan.list.slices[i].end, expected[i].second);
        EXPECT_DOUBLE_EQ(scan.list.slices[i].centre, (expected[i].first + expected[i].second) / 2);
        EXPECT_EQ(scan.list.slices[i].blobIndex, -1);
    }

    // A dark run whose dark side reaches above the threshold makes no slice.
    scan.detector->m_threshold = 19;
    scan.detector->SliceArea(scan.pass, scan.list);
    EXPECT_EQ(scan.list.sliceCount, 0);
}

// A detector on a frame of `width` x `height` at 10 px/mm, its tables built for that frame.
struct PupilFrame
{
    std::unique_ptr<CVdMetaImage> frame;
    std::unique_ptr<CVdPupilProc> detector = std::make_unique<CVdPupilProc>();

    PupilFrame(int32_t width, int32_t height, uint8_t grey = kIris) : frame(MakeFrame(width, height, 10.0, grey))
    {
        detector->m_frame = frame.get();
        detector->m_threshold = 50;
        detector->Reset();
        detector->UpdatePixelScale();
    }

    void WholeImage(SliceList& list) const
    {
        list.firstLine = 0;
        list.lastLine = frame->m_height - 1;
        list.firstPosition = 0;
        list.lastPosition = frame->m_width - 1;
    }
};

TEST(PupilGrouping, GroupsSlicesAlongTheCurveOfTheirSlope)
{
    PupilFrame setup(640, 480);
    const SliceParams& pass = setup.detector->m_rowPass;
    SliceList list;
    for (int32_t i = 0; i <= 40; ++i)
    {
        const int32_t line = 10 * i;
        const double bin = pass.Curve(25)[static_cast<std::size_t>(line)] - 50.0;
        list.slices[static_cast<std::size_t>(i)] = {bin * pass.binWidth, 0.0, 0.0, bin, -1, line, 0};
    }
    list.sliceCount = 41;
    SliceBlob blob;
    setup.detector->GroupSlices(pass, list, 7, blob);
    EXPECT_EQ(blob.bestCurve, 25);
    EXPECT_EQ(blob.entryCount, 41);
    EXPECT_EQ(blob.curveSums[25], 41);
    EXPECT_LT(blob.curveSums[15], 41);
    EXPECT_EQ(list.slices[40].blobIndex, 7);

    // Between equal counts the earlier curve wins: a single slice counts the same on every curve.
    SliceList single;
    single.slices[0] = list.slices[3];
    single.slices[0].blobIndex = -1;
    single.sliceCount = 1;
    SliceBlob lone;
    setup.detector->GroupSlices(pass, single, 0, lone);
    EXPECT_EQ(lone.bestCurve, 0);
    EXPECT_EQ(lone.entryCount, 1);
}

TEST(PupilCircleFit, FitsTheRadiusAndCentreOfADarkDisc)
{
    PupilFrame setup(200, 160);
    DrawDisc(*setup.frame, 100.0, 80.0, 20.0, kPupil); // 2.0 mm, a radius of the table
    CVdPupilProc& detector = *setup.detector;
    setup.WholeImage(detector.m_rowList);
    detector.m_lastYieldTime = 0.0;
    detector.FindBlobs(detector.m_rowPass, CVdPupilProc::kMaxRowBlobs, detector.m_rowList, detector.m_rowBlobs.get(), 0,
                       -1);
    ASSERT_EQ(detector.m_rowList.blobCount, 1);
    const SliceBlob& blob = detector.m_rowBlobs[0];
    EXPECT_DOUBLE_EQ(blob.fittedRadius, 2.0);
    EXPECT_EQ(blob.bestRadiusIndex, 5);
    EXPECT_EQ(blob.radiusCount, 12);
    EXPECT_NEAR(blob.fittedCentreAlong, 10.0, 0.05);
    EXPECT_NEAR(blob.fittedCentreAcross, 8.0, 0.15);
    EXPECT_NEAR(blob.centreLine, 80.0, 1.5);
    EXPECT_NEAR(blob.centrePosition, 100.0, 0.25);
    EXPECT_GT(blob.fillRatio, 0.5);
    EXPECT_LE(blob.fillRatio, 1.0);
    EXPECT_LT(blob.gapRatio, 0.1);
    for (const BlobEntry& entry : blob.Entries())
    {
        const double dx = entry.start - 100.0;
        const double dy = entry.line - 80.0;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 20.0, 1.5 + 0.5) << entry.line;
    }
}

TEST(PupilCircleFit, EmptiesABlobWithoutAnExtentAcrossItsLines)
{
    PupilFrame setup(64, 48);
    SliceParams pass = setup.detector->m_rowPass;
    const struct
    {
        std::vector<int32_t> lines;
        double mmAcross;
    } cases[] = {
        {{5, 5, 5}, 0.1},
        {{5, 9, 14}, 0.0},
        {{5, 9, 14}, std::numeric_limits<double>::quiet_NaN()},
        {{5, 9, 14}, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases)
    {
        pass.mmPerPxAcross = c.mmAcross;
        SliceList list;
        SliceBlob blob;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
        {
            blob.entries[i] = {20.0, 15.0, 25.0, static_cast<int32_t>(i), c.lines[i]};
        }
        blob.entryCount = static_cast<int32_t>(c.lines.size());
        setup.detector->FitCircle(pass, list, blob, 0, -1);
        EXPECT_EQ(blob.entryCount, 0) << c.mmAcross;
    }
}

// A detector with the radius step `step` and a blob of 30 mm across its lines, lines 16 to 316 at 10 px/mm,
// whose slices are all centred 20 mm along.
struct LongBlob
{
    static constexpr int32_t kFirstLine = 16;
    static constexpr int32_t kLastLine = 316;
    static constexpr double kAlongMm = 20.0;

    PupilFrame setup{64, 48};
    CVdPupilProc& detector = *setup.detector;
    SliceList list;
    SliceBlob blob;

    explicit LongBlob(double step)
    {
        detector.m_settings.m_PupilProcRQFactorMM = step;
        detector.Reset();
    }

    const SliceParams& Pass() const { return detector.m_rowPass; }

    /// A slice of line `line` that starts `startMm` along.
    void Add(int32_t line, double startMm)
    {
        const double mm = Pass().mmPerPxAlong;
        blob.entries[static_cast<std::size_t>(blob.entryCount)] = {
            kAlongMm / mm, startMm / mm, (2 * kAlongMm - startMm) / mm, blob.entryCount, line};
        ++blob.entryCount;
    }
};

// The slices of a pupil of about 1.5 mm radius at one end of the long blob, and along the rest either a thin
// dark bar or a lone slice at the other end. The trial centres are spaced by the radius step over the blob's
// whole extent, so even at the smallest step they reach the pupil at either end, across any gap.
TEST(PupilCircleFit, FindsAPupilAtEitherEndOfALongBlobAtAnyRadiusStep)
{
    const struct
    {
        double step;
        bool atStart;
        bool bar; ///< else a lone slice at the other end
        int32_t centres;
    } cases[] = {
        {0.3, true, true, 101},    {0.3, false, true, 101},   {0.035, true, true, 857},
        {0.035, false, true, 857}, {0.035, true, false, 857}, {0.035, false, false, 857},
    };
    for (const auto& c : cases)
    {
        LongBlob b(c.step);
        ASSERT_DOUBLE_EQ(b.detector.m_radiusStep, c.step);
        const double mm = b.Pass().mmPerPxAcross;

        // The pupil's centre on a trial centre, its radius one of the table's.
        const int32_t half = (c.centres - 1) / 2;
        const double firstCentre = (LongBlob::kFirstLine + LongBlob::kLastLine) * 0.5 * mm - half * c.step;
        const double wanted = c.atStart ? LongBlob::kFirstLine * mm + 1.2 : LongBlob::kLastLine * mm - 1.2;
        const double across = firstCentre + std::round((wanted - firstCentre) / c.step) * c.step;
        const int32_t radiusIndex = static_cast<int32_t>(std::lround(1.0 / c.step));
        const double radius = b.detector.m_radii[static_cast<std::size_t>(radiusIndex)];

        int32_t pupilEntries = 0;
        for (int32_t line = LongBlob::kFirstLine; line <= LongBlob::kLastLine; ++line)
        {
            const double dy = line * mm - across;
            const bool end = line == LongBlob::kFirstLine || line == LongBlob::kLastLine;
            if (std::fabs(dy) < radius)
            {
                b.Add(line, LongBlob::kAlongMm - std::sqrt(radius * radius - dy * dy));
                ++pupilEntries;
            }
            else if (end || (c.bar && (line - LongBlob::kFirstLine) % 3 == 0 && std::fabs(dy) > radius + 0.2))
            {
                b.Add(line, LongBlob::kAlongMm - 0.5);
            }
        }
        ASSERT_LE(b.blob.entryCount, SliceBlob::kCapacity);
        ASSERT_EQ(b.blob.entries[0].line, LongBlob::kFirstLine);
        ASSERT_EQ(b.blob.entries[static_cast<std::size_t>(b.blob.entryCount - 1)].line, LongBlob::kLastLine);

        b.detector.FitCircle(b.Pass(), b.list, b.blob, 0, -1);
        const auto what = ::testing::Message() << c.step << (c.atStart ? " start" : " end") << (c.bar ? " bar" : "");
        EXPECT_EQ(b.blob.centreCandidates, c.centres) << what;
        EXPECT_EQ(b.blob.entryCount, pupilEntries) << what;
        EXPECT_NEAR(b.blob.fittedCentreAcross, across, 1e-9) << what;
        EXPECT_NEAR(b.blob.fittedCentreAlong, LongBlob::kAlongMm, 1e-9) << what;
        EXPECT_EQ(b.blob.bestRadiusIndex, radiusIndex) << what;
    }
}

// Slices that start 10 mm beside the centres lie in no ring: every trial ties at none, and the last centre
// and the last radius stand. The blob is emptied.
TEST(PupilCircleFit, ABlobOutsideEveryRingEndsOnTheLastCentreAndRadius)
{
    LongBlob b(0.035);
    for (const int32_t line : {LongBlob::kFirstLine, 100, LongBlob::kLastLine})
    {
        b.Add(line, LongBlob::kAlongMm - 10.0);
    }
    b.detector.FitCircle(b.Pass(), b.list, b.blob, 0, -1);
    EXPECT_EQ(b.blob.entryCount, 0);
    EXPECT_EQ(b.blob.centreCandidates, 857);
    EXPECT_NEAR(b.blob.fittedCentreAcross, 16.6 + 428 * 0.035, 1e-9);
    EXPECT_EQ(b.blob.bestRadiusIndex, b.detector.m_radiusCount - 1);
    EXPECT_DOUBLE_EQ(b.blob.fillRatio, 0.0);
    EXPECT_DOUBLE_EQ(b.blob.gapRatio, 1.0);
}

TEST(PupilSlicing, StaysInsideTheImageWhateverTheArea)
{
    const struct
    {
        int32_t width, height;
    } sizes[] = {{1, 1}, {2, 3}, {7, 1}, {64, 48}};
    for (const auto& size : sizes)
    {
        PupilFrame setup(size.width, size.height);
        DrawDisc(*setup.frame, size.width / 2.0, size.height / 2.0, size.height / 3.0, kPupil);
        CVdPupilProc& detector = *setup.detector;
        SliceList& list = detector.m_rowList;
        list.firstLine = -50;
        list.lastLine = 1 << 30;
        list.firstPosition = -3;
        list.lastPosition = std::numeric_limits<int32_t>::max();
        detector.FindBlobs(detector.m_rowPass, CVdPupilProc::kMaxRowBlobs, list, detector.m_rowBlobs.get(), 0, -1);
        for (const SliceRecord& slice : list.Slices())
        {
            EXPECT_GE(slice.line, 0);
            EXPECT_LT(slice.line, size.height);
        }
        detector.ScanLineEdges(detector.m_rowPass, list, -1);
        EXPECT_EQ(detector.m_fallingCount, 0);
        detector.ScanLineEdges(detector.m_rowPass, list, size.height);
        EXPECT_EQ(detector.m_fallingCount, 0);
    }
}

TEST(PupilBlobExtraction, RetriesASlotThatTrimmingLeavesTooSmall)
{
    // Dark runs on rows 0-5, 50-53 and 100-103, all in one column band. The first grouping takes all 14; the
    // trim keeps the part of the middle entry (rows 50-53), too few, and the slot is tried again with the rest,
    // whose middle entry is row 5: rows 0-5 make the slot's blob. Rows 100-103 are then too few for a second.
    auto frame = MakeFrame(100, 110, 10.0, kIris);
    for (int32_t row : {0, 1, 2, 3, 4, 5, 50, 51, 52, 53, 100, 101, 102, 103})
    {
        for (int32_t x = 40; x < 52; ++x)
        {
            SetPixel(*frame, x, row, kPupil);
        }
    }
    CVdPupilProc detector;
    detector.m_settings.m_PupilProcCorrelateEdges = false;
    detector.m_settings.m_PupilProcFillRatio_Min = 0.5; // 5 slices at least
    detector.m_frame = frame.get();
    detector.m_threshold = 50;
    detector.Reset();
    detector.UpdatePixelScale();
    ASSERT_EQ(detector.m_rowPass.minSlices, 5);
    SliceList& list = detector.m_rowList;
    list.firstLine = 0;
    list.lastLine = 109;
    list.firstPosition = 0;
    list.lastPosition = 99;
    detector.FindBlobs(detector.m_rowPass, 4, list, detector.m_rowBlobs.get(), 0, -1);
    ASSERT_EQ(list.sliceCount, 14);
    ASSERT_EQ(list.blobCount, 1);
    const SliceBlob& blob = detector.m_rowBlobs[0];
    ASSERT_EQ(blob.entryCount, 6);
    EXPECT_EQ(blob.entries[0].line, 0);
    EXPECT_EQ(blob.entries[5].line, 5);
    EXPECT_DOUBLE_EQ(blob.centreLine, 3.0);
    for (const SliceRecord& slice : list.Slices())
    {
        // The slices of the retried round stay with the slot, those of the last grouping with theirs.
        EXPECT_EQ(slice.blobIndex, slice.line < 100 ? 0 : 1) << slice.line;
    }
}

TEST(PupilBlobExtraction, YieldsOnLiveFramesOnly)
{
    PupilFrame setup(200, 160);
    DrawDisc(*setup.frame, 100.0, 80.0, 20.0, kPupil);
    CVdPupilProc& detector = *setup.detector;
    detector.m_settings.m_PupilProcMaxProcessTime = -1.0; // always overdue

    detector.m_settings.m_PupilProcSleepInterval = 600000; // ten minutes: a replayed frame must not wait
    setup.WholeImage(detector.m_rowList);
    detector.m_yieldCount = 0;
    detector.FindBlobs(detector.m_rowPass, 4, detector.m_rowList, detector.m_rowBlobs.get(), 0, -1);
    EXPECT_EQ(detector.m_yieldCount, 0);
    EXPECT_EQ(detector.m_rowList.blobCount, 1);

    setup.frame->m_replay = false;
    detector.m_settings.m_PupilProcSleepInterval = 1;
    detector.FindBlobs(detector.m_rowPass, 4, detector.m_rowList, detector.m_rowBlobs.get(), 0, -1);
    EXPECT_GE(detector.m_yieldCount, 1);
    EXPECT_EQ(detector.m_rowList.blobCount, 1);
}
} // namespace
} // namespace VDNB2
