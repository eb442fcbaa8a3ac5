// The contour refinement of a found pupil: the width of the dark region's boundary gives the radius, and the
// glints' height within it decides whether the pupil's height is corrected.
#include "camera/MetaImage.h"
#include "imageproc/EyeProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace VDNB2
{
namespace
{
constexpr int32_t kSide = 200;
constexpr int32_t kCentre = 100;
constexpr int32_t kRadiusPx = 14; // 4 mm across at 7 px/mm
constexpr uint8_t kSkin = 150;
constexpr uint8_t kPupil = 25;
constexpr int32_t kThreshold = 80;

class PupilContourTest : public ::testing::Test
{
protected:
    explicit PupilContourTest(double pixelsPerMm = 7.0) : m_frame(std::make_unique<CVdMetaImage>(kSide, kSide, false))
    {
        m_frame->m_width = kSide;
        m_frame->m_height = kSide;
        m_frame->m_geometryWidth = kSide;
        m_frame->m_geometryHeight = kSide;
        m_frame->m_pixelsPerMmX = pixelsPerMm;
        m_frame->m_pixelsPerMmY = pixelsPerMm;
        m_frame->m_mmPerPixelX = 1.0 / pixelsPerMm;
        m_frame->m_mmPerPixelY = 1.0 / pixelsPerMm;
        m_frame->m_pbXDirection = -1;
        m_frame->m_pbYDirection = -1;
        uint8_t* pixels = m_frame->CurrentPixels();
        std::fill_n(pixels, kSide * kSide, kSkin);
        for (int32_t y = -kRadiusPx; y <= kRadiusPx; ++y)
            for (int32_t x = -kRadiusPx; x <= kRadiusPx; ++x)
                if (x * x + y * y <= kRadiusPx * kRadiusPx)
                    pixels[(kCentre + y) * kSide + kCentre + x] = kPupil;
        m_eye.SetFrame(m_frame.get());
        m_eye.UpdatePixelScale();
        // The detector placed the pupil 3 pixels off its height, with the right radius.
        m_eye.m_pupil.x = kCentre;
        m_eye.m_pupil.y = kCentre + 3;
        m_eye.m_pupil.radius = 2.0;
    }

    void PlaceGlints(double y)
    {
        m_eye.m_firstGlint.x = kCentre - 5;
        m_eye.m_firstGlint.y = y;
        m_eye.m_secondGlint.x = kCentre + 5;
        m_eye.m_secondGlint.y = y;
    }

    std::unique_ptr<CVdMetaImage> m_frame;
    CVdEyeProc m_eye;
};

TEST_F(PupilContourTest, TheContourGivesTheRadiusAndGlintsNearItsStartSideCorrectTheHeight)
{
    // With the y direction -1 the glints' height is measured up from the contour's bottom: near it the
    // pupil's height is taken from the contour, higher up it stays the detector's.
    struct Case
    {
        double glintY;
        double expectedY;
    };
    for (const Case c : {Case{kCentre + 10.0, kCentre}, Case{kCentre - 8.0, kCentre + 3.0}})
    {
        SCOPED_TRACE(c.glintY);
        m_eye.m_pupil.y = kCentre + 3;
        m_eye.m_pupil.radius = 2.0;
        PlaceGlints(c.glintY);
        m_eye.TracePupilContour(kCentre, kCentre + 3, kThreshold);
        // The contour runs on the disc's outermost dark pixels; the means of the seven outermost columns on
        // either side lie a little inside, so the radius reads somewhat small.
        EXPECT_GT(m_eye.m_pupil.radius, 1.75);
        EXPECT_LE(m_eye.m_pupil.radius, 2.0);
        EXPECT_NEAR(m_eye.m_pupil.y, c.expectedY, 0.5);
    }
}

TEST_F(PupilContourTest, AContourMuchWiderThanThePupilLeavesTheRadiusFailed)
{
    // A pupil fitted at a third of the disc's size: the disc is more than 1.4 of its diameters wide.
    m_eye.m_pupil.radius = 2.0 / 3.0;
    PlaceGlints(kCentre + 10.0);
    m_eye.TracePupilContour(kCentre, kCentre + 3, kThreshold);
    EXPECT_DOUBLE_EQ(m_eye.m_pupil.radius, -0.5);
    EXPECT_DOUBLE_EQ(m_eye.m_pupil.y, kCentre + 3.0);
}

class HugeScaleContourTest : public PupilContourTest
{
protected:
    HugeScaleContourTest() : PupilContourTest(3.0e8) {}
};

TEST_F(HugeScaleContourTest, ABoxReachingBeyondTheIntegerRangeIsClampedToTheImage)
{
    PlaceGlints(kCentre + 10.0);
    m_eye.TracePupilContour(kCentre, kCentre + 3, kThreshold);
    EXPECT_DOUBLE_EQ(m_eye.m_pupil.radius, -0.5);
}
} // namespace
} // namespace VDNB2
