// The whole-frame search for the row pattern glint - pupil - glint, and the bright-blob measure it uses.
#include "camera/MetaImage.h"
#include "imageproc/ImageProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace VDNB2
{
namespace
{
// At 5 px/mm a glint run is 1 to 9 pixels long (10 is the longest bright run, b1), a pupil run 1 to 20.
constexpr double kPixelsPerMm = 5.0;
constexpr int32_t kLongestGlint = 10;
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;
/// Half the pupil detector's tracking window (30 mm) at this scale.
constexpr int32_t kHalfWindow = 75;
constexpr uint8_t kSkin = 100;
constexpr uint8_t kPupil = 20;
constexpr uint8_t kGlint = 255;

class EyePairSearchTest : public ::testing::Test
{
protected:
    EyePairSearchTest() : m_frame(std::make_unique<CVdMetaImage>(kWidth, kHeight, false))
    {
        m_frame->m_width = kWidth;
        m_frame->m_height = kHeight;
        m_frame->m_geometryWidth = kWidth;
        m_frame->m_geometryHeight = kHeight;
        m_frame->m_pixelsPerMmX = kPixelsPerMm;
        m_frame->m_pixelsPerMmY = kPixelsPerMm;
        m_frame->m_mmPerPixelX = 1.0 / kPixelsPerMm;
        m_frame->m_mmPerPixelY = 1.0 / kPixelsPerMm;
        std::fill_n(Pixels(), kWidth * kHeight, kSkin);
        m_pipeline.BindFrame(m_frame.get());
        m_pipeline.Reset();
    }

    uint8_t* Pixels() { return m_frame->CurrentPixels(); }

    void Fill(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t grey)
    {
        for (int32_t row = top; row < top + height; ++row)
            std::fill_n(Pixels() + row * kWidth + left, width, grey);
    }

    /// A glint of `first` pixels, a pupil run of `dark` pixels and a glint of `second` pixels on `rows` rows
    /// from (left, top). Returns the column that the search reports for it.
    int32_t DrawPattern(int32_t left, int32_t top, int32_t first, int32_t dark, int32_t second, int32_t rows = 3)
    {
        Fill(left, top, first, rows, kGlint);
        Fill(left + first, top, dark, rows, kPupil);
        Fill(left + first + dark, top, second, rows, kGlint);
        return (left + first + left + first + dark) / 2;
    }

    struct Found
    {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t threshold = 0;
    };
    std::optional<Found> Search() const
    {
        Found found;
        if (!m_pipeline.FindEyePair(found.x, found.y, found.threshold))
            return std::nullopt;
        return found;
    }

    std::unique_ptr<CVdMetaImage> m_frame;
    CVdImageProc m_pipeline;
};

TEST_F(EyePairSearchTest, AnImageWithoutBrightPixelsHasNoEye)
{
    Fill(100, 100, 40, 40, kPupil);
    Fill(150, 100, 5, 3, 239);
    EXPECT_FALSE(Search());
}

TEST_F(EyePairSearchTest, APatternGivesTheMiddleOfItsFirstGlintAndPupilRunAndItsMiddleRow)
{
    const int32_t x = DrawPattern(180, 140, 4, 12, 4);
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x, static_cast<uint32_t>(x));
    EXPECT_EQ(found->y, 141U) << "three rows hold the pattern; the middle one of them is taken";
}

TEST_F(EyePairSearchTest, GlintsOfTheLongestBrightRunOrLongerMakeNoPattern)
{
    struct Case
    {
        int32_t first;
        int32_t second;
        bool found;
    };
    const std::vector<Case> cases = {
        {kLongestGlint - 1, kLongestGlint - 1, true},
        {kLongestGlint, 4, false},
        // The run test takes a second glint of the longest run, but its blob is then as wide as the limit.
        {4, kLongestGlint, false},
        {4, kLongestGlint - 1, true},
        {0, 4, false},
    };
    for (const Case& c : cases)
    {
        std::fill_n(Pixels(), kWidth * kHeight, kSkin);
        DrawPattern(180, 140, c.first, 12, c.second, 1);
        EXPECT_EQ(Search().has_value(), c.found) << "first " << c.first << ", second " << c.second;
    }
}

TEST_F(EyePairSearchTest, GlintsAsTallAsTheLongestBrightRunAreNoGlints)
{
    DrawPattern(180, 100, 4, 12, 4, kLongestGlint);
    EXPECT_FALSE(Search());
    std::fill_n(Pixels(), kWidth * kHeight, kSkin);
    DrawPattern(180, 100, 4, 12, 4, kLongestGlint - 1);
    EXPECT_TRUE(Search());
}

TEST_F(EyePairSearchTest, APatternWhoseSecondGlintReachesTheRowEndIsDropped)
{
    DrawPattern(kWidth - 4 - 12 - 4, 140, 4, 12, 4);
    EXPECT_FALSE(Search());
}

TEST_F(EyePairSearchTest, APupilRunTooBrightOnAverageIsNoPattern)
{
    Fill(180, 140, 4, 3, kGlint);
    Fill(184, 140, 12, 3, 130);
    Fill(196, 140, 4, 3, kGlint);
    EXPECT_FALSE(Search());
}

TEST_F(EyePairSearchTest, OfSeveralPatternsTheOneAtHalfTheCountInScanOrderIsTaken)
{
    DrawPattern(100, 100, 4, 12, 4, 1);
    const int32_t secondX = DrawPattern(250, 100, 4, 12, 4, 1);
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x, static_cast<uint32_t>(secondX));
    EXPECT_EQ(found->y, 100U);
}

TEST_F(EyePairSearchTest, WhenTheShortestGlintRoundsToNoPixelsAnyDarkerPixelEndsAFirstGlint)
{
    // At 3 px/mm the shortest bright and dark runs are 0 pixels: a pupil run at the row's start, with no
    // bright pixel before it, is followed by one glint and still makes a pattern.
    m_frame->m_pixelsPerMmX = 3.0;
    m_frame->m_pixelsPerMmY = 3.0;
    m_frame->m_mmPerPixelX = 1.0 / 3.0;
    m_frame->m_mmPerPixelY = 1.0 / 3.0;
    Fill(0, 150, 5, 3, kPupil);
    Fill(5, 150, 3, 3, kGlint);
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->y, 151U);
    EXPECT_EQ(found->x, 45U) << "the middle of the pattern, moved half a 90-pixel tracking window inside";
}

TEST_F(EyePairSearchTest, ADarkRunWhoseGreysSumPastTheIntegerRangeIsWeighedWithoutOverflow)
{
    // At 3,000,000 px/mm a pupil run may be 12,000,000 pixels long; 9,000,000 pixels of grey 239 sum to more
    // than an int32 holds, and their mean is far too bright for a pupil.
    constexpr int32_t kGlintRun = 1'000'000;
    constexpr int32_t kDarkRun = 9'000'000;
    constexpr int32_t kRow = kGlintRun + kDarkRun + kGlintRun + 1;
    m_frame = std::make_unique<CVdMetaImage>(kRow, 1, false);
    m_frame->m_width = kRow;
    m_frame->m_height = 1;
    m_frame->m_geometryWidth = kRow;
    m_frame->m_geometryHeight = 1;
    m_frame->m_pixelsPerMmX = 3.0e6;
    m_frame->m_pixelsPerMmY = 3.0e6;
    uint8_t* row = Pixels();
    std::fill_n(row, kGlintRun, kGlint);
    std::fill_n(row + kGlintRun, kDarkRun, uint8_t{239});
    std::fill_n(row + kGlintRun + kDarkRun, kGlintRun, kGlint);
    row[kRow - 1] = 0;
    m_pipeline.BindFrame(m_frame.get());
    EXPECT_FALSE(Search());
}

TEST_F(EyePairSearchTest, APatternNearTheBorderIsMovedHalfATrackingWindowInside)
{
    DrawPattern(2, 2, 4, 12, 4, 1);
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x, static_cast<uint32_t>(kHalfWindow));
    EXPECT_EQ(found->y, static_cast<uint32_t>(kHalfWindow));
}

TEST_F(EyePairSearchTest, ThePupilThresholdLiesBetweenThePupilAndTheSkin)
{
    // A real pupil disc, 4 mm across, with its glint pattern through the middle.
    const int32_t cx = 200;
    const int32_t cy = 150;
    const int32_t r = 10;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x)
            if (x * x + y * y <= r * r)
                Pixels()[(cy + y) * kWidth + cx + x] = kPupil;
    Fill(cx - 6, cy - 1, 3, 3, kGlint);
    Fill(cx + 4, cy - 1, 3, 3, kGlint);
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_GT(found->threshold, kPupil);
    EXPECT_LT(found->threshold, kSkin);
}

TEST_F(EyePairSearchTest, AMatchOnATinyImageStaysInsideIt)
{
    m_frame->m_width = 30;
    m_frame->m_height = 3;
    m_frame->m_geometryWidth = 30;
    m_frame->m_geometryHeight = 3;
    m_frame->m_pixelsPerMmX = kPixelsPerMm;
    m_frame->m_pixelsPerMmY = kPixelsPerMm;
    std::fill_n(Pixels(), 90, kSkin);
    for (int32_t row = 0; row < 3; ++row)
    {
        std::fill_n(Pixels() + row * 30 + 2, 4, kGlint);
        std::fill_n(Pixels() + row * 30 + 6, 10, kPupil);
        std::fill_n(Pixels() + row * 30 + 16, 4, kGlint);
    }
    const auto found = Search();
    ASSERT_TRUE(found);
    EXPECT_LT(found->x, 30U);
    EXPECT_LT(found->y, 3U);
}

TEST(GrowThresholdBlobTest, MeasuresTheWidestRowAndAllRowsOfTheBrightBlob)
{
    constexpr int32_t width = 20;
    constexpr int32_t height = 12;
    std::vector<uint8_t> pixels(width * height, 50);
    auto fillRow = [&](int32_t row, int32_t from, int32_t to)
    {
        for (int32_t column = from; column <= to; ++column)
            pixels[row * width + column] = 240;
    };
    // A diamond: rows 3 to 7, widest (columns 5 to 13) on row 5.
    fillRow(3, 8, 10);
    fillRow(4, 7, 11);
    fillRow(5, 5, 13);
    fillRow(6, 7, 11);
    fillRow(7, 8, 10);
    // A bright pixel beside the blob but not joined to its middle column.
    pixels[2 * width + 2] = 255;
    const BlobRect blob = CVdImageProc::GrowThresholdBlob(pixels.data(), 5, 9, width, height);
    EXPECT_EQ(blob.left, 5);
    EXPECT_EQ(blob.right, 14);
    EXPECT_EQ(blob.top, 3);
    EXPECT_EQ(blob.bottom, 8);
}

TEST(GrowThresholdBlobTest, GrowthStopsOnceTheBlobReachesTheLimit)
{
    constexpr int32_t width = 40;
    constexpr int32_t height = 30;
    std::vector<uint8_t> pixels(width * height, 250);
    const BlobRect blob = CVdImageProc::GrowThresholdBlob(pixels.data(), 10, 20, width, height, 6);
    EXPECT_GE(blob.right - blob.left, 6);
    EXPECT_LE(blob.right - blob.left, 7);
    EXPECT_LE(blob.bottom - blob.top, 7);
}

TEST(GrowThresholdBlobTest, ABlobAtTheImageCornersStopsAtTheBorders)
{
    constexpr int32_t width = 4;
    constexpr int32_t height = 3;
    std::vector<uint8_t> pixels(width * height, 250);
    const BlobRect blob = CVdImageProc::GrowThresholdBlob(pixels.data(), 0, 0, width, height);
    EXPECT_EQ(blob.left, 0);
    EXPECT_EQ(blob.right, width);
    EXPECT_EQ(blob.top, 0);
    EXPECT_EQ(blob.bottom, height);
}
} // namespace
} // namespace VDNB2
