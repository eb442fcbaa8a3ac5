/*
 * Checks the synthetic faces against their own truth, in pixels and in geometry. Two tests draw a
 * seeded sequence and read the grey levels back at the reported positions; one draws fixed poses
 * directly to compare glint spacing at two depths; one runs two equal sequences side by side. Each
 * test allocates a buffer of width x height bytes, because a smaller one is left undrawn and gives
 * a default truth.
 */
#include "support/faces/InfraredFace.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2::test
{
namespace
{
// Pixel centres lie at whole coordinates, so rounding picks the nearest pixel. There is no bounds
// check: `p` must lie inside the image.
uint8_t At(const FaceCamera& camera, const std::vector<uint8_t>& pixels, FacePoint p)
{
    return pixels[static_cast<std::size_t>(std::lround(p.y)) * camera.width +
                  static_cast<std::size_t>(std::lround(p.x))];
}

/// Centroid of the saturated pixels within `radius` of `around`.
FacePoint SaturatedCentroid(const FaceCamera& camera, const std::vector<uint8_t>& pixels, FacePoint around,
                            double radius)
{
    // The search window is a square that must lie wholly inside the image, since the indices are
    // not clamped.
    double sx = 0.0;
    double sy = 0.0;
    double n = 0.0;
    for (long y = std::lround(around.y - radius); y <= std::lround(around.y + radius); ++y)
    {
        for (long x = std::lround(around.x - radius); x <= std::lround(around.x + radius); ++x)
        {
            // Only glints reach 255: noise leaves saturated pixels alone and caps the others at
            // 254.
            if (pixels[static_cast<std::size_t>(y) * camera.width + static_cast<std::size_t>(x)] == 255)
            {
                sx += static_cast<double>(x);
                sy += static_cast<double>(y);
                n += 1.0;
            }
        }
    }
    // With nothing saturated, the result lies outside the image, so a comparison with a visible
    // glint fails.
    return n > 0.0 ? FacePoint{sx / n, sy / n} : FacePoint{-1.0, -1.0};
}
} // namespace

TEST(InfraredFace, DrawsWhatItsTruthSays)
{
    for (const double pixelsPerMm : {7.0, 12.0})
    {
        for (const bool mirrored : {false, true})
        {
            FaceCamera camera{.width = 1600, .height = 900, .pixelsPerMm = pixelsPerMm, .mirrored = mirrored};
            FaceSequence faces(camera, 7, GlintPlace::Iris);
            std::vector<uint8_t> pixels(camera.width * camera.height);
            const FaceTruth truth = faces.Next(pixels);
            SCOPED_TRACE(testing::Message() << pixelsPerMm << " px/mm, mirrored " << mirrored);
            // The user's left eye lies at the larger x unless the image is mirrored.
            EXPECT_EQ(truth.eyes[0].pupil.x > truth.eyes[1].pupil.x, !mirrored);
            for (const FaceEyeTruth& eye : truth.eyes)
            {
                // Must stop the test on failure: a visible eye has its whole iris in the image,
                // which keeps the pixel reads below in range.
                ASSERT_TRUE(eye.visible);
                // The brightest pupil is 35 and noise adds at most 3. Glints placed on the iris
                // leave the pupil's centre uncovered.
                EXPECT_LE(At(camera, pixels, eye.pupil), 35 + 3);
                // The first light stands at negative x, so its glint is the left one of an unmirrored image.
                EXPECT_EQ(eye.glints[0].x < eye.glints[1].x, !mirrored);
                for (const FacePoint& glint : eye.glints)
                {
                    // 0.45 mm is the radius of the largest glint, and the other glint lies about
                    // 1.6 mm away, outside the window.
                    const FacePoint drawn = SaturatedCentroid(camera, pixels, glint, 0.45 * pixelsPerMm);
                    EXPECT_NEAR(drawn.x, glint.x, 0.25);
                    EXPECT_NEAR(drawn.y, glint.y, 0.25);
                }
            }
        }
    }
}

TEST(InfraredFace, GlintsSpreadAsTheFaceComesCloser)
{
    const FaceCamera camera{.width = 1280, .height = 800, .pixelsPerMm = 7.0};
    const FaceLook look;
    const auto spacing = [&](double z)
    {
        FacePose pose;
        pose.headCm[2] = z;
        std::vector<uint8_t> pixels(camera.width * camera.height);
        const FaceTruth truth = DrawFace(camera, look, pose, 1, pixels);
        EXPECT_DOUBLE_EQ(truth.eyes[0].distanceCm, z);
        return truth.eyes[0].glints[1].x - truth.eyes[0].glints[0].x;
    };
    // Near the reference distance two glints of a 7.7 mm cornea lie about 1.6 mm apart.
    EXPECT_NEAR(spacing(60.0) / camera.pixelsPerMm, 1.6, 0.2);
    // Magnification alone widens the spacing by 60/50 = 1.2, from about 11.2 to 13.4 pixels. It
    // must grow by more, because nearer lights are also seen at a wider angle, which moves the
    // reflections apart on the cornea.
    EXPECT_GT(spacing(50.0), spacing(60.0) * 60.0 / 50.0);
}

TEST(InfraredFace, IsTheSameForTheSameSeed)
{
    const FaceCamera camera{.width = 640, .height = 400, .pixelsPerMm = 4.0};
    std::vector<uint8_t> first(camera.width * camera.height);
    std::vector<uint8_t> second(first.size());
    FaceSequence a(camera, 42);
    FaceSequence b(camera, 42);
    // The first frame shows the starting pose; drift acts from the second on, so one frame would
    // not cover it.
    for (int frame = 0; frame < 3; ++frame)
    {
        const FaceTruth ta = a.Next(first);
        const FaceTruth tb = b.Next(second);
        EXPECT_EQ(first, second);
        EXPECT_EQ(ta.eyes[1].pupil.x, tb.eyes[1].pupil.x);
    }
}

TEST(InfraredFace, AClosedEyeIsSkinAndNotVisible)
{
    const FaceCamera camera{.width = 1280, .height = 800, .pixelsPerMm = 7.0};
    FaceSequence faces(camera, 3, GlintPlace::InPupil);
    // Set before the call to Next, which draws the current pose.
    faces.Pose().open[1] = false;
    std::vector<uint8_t> pixels(camera.width * camera.height);
    const FaceTruth truth = faces.Next(pixels);
    EXPECT_TRUE(truth.eyes[0].visible);
    EXPECT_FALSE(truth.eyes[1].visible);
    // A closed eye's truth still holds its pupil position, computed before drawing is skipped; the
    // tolerance is the noise amplitude.
    EXPECT_NEAR(At(camera, pixels, truth.eyes[1].pupil), faces.Look().skin, 3);
}
} // namespace VDNB2::test
