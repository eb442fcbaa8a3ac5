/*
 * Checks an estimator that turns the two corneal reflections of a pair of lights into the depth of
 * the eye. The expected values come from a forward model: GlintPoint places each reflection on a
 * sphere, Camera projects it to pixel offsets, and the estimator has to get back from those
 * offsets to the sphere's centre. Lengths are in centimetres with the camera at the origin, while
 * SetFrameScale takes pixels per millimetre. The FrameDistances tests send the same synthetic
 * glints through a whole frame, as image pixels with the origin in a corner. A result of 0.0
 * stands for no estimate throughout.
 */
#include "imageproc/EyeDistanceEstimator.h"
#include "camera/MetaImage.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
using Vec3 = EyeDistanceEstimator::Vec3;
using Offset = EyeDistanceEstimator::Offset;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRadius = EyeDistanceEstimator::kDefaultEyeRadius;
const Vec3 kLeftLight{-11.1, 0.0, 7.5};
const Vec3 kRightLight{11.1, 0.0, 7.5};

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Unit vector pointing from `from` to `to`. The two points must differ, because equal points
// divide zero by zero and give NaN components.
Vec3 Along(const Vec3& from, const Vec3& to)
{
    const Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double length = std::sqrt(Dot(d, d));
    return {d[0] / length, d[1] / length, d[2] / length};
}

/// Where a cornea of `radius` centred at `centre` mirrors `light` into a camera at the origin: the point of
/// the sphere whose normal makes equal angles with the directions to the camera and to the light. Found by
/// bisection over normals between the two directions, by the law of reflection alone.
Vec3 GlintPoint(const Vec3& centre, double radius, const Vec3& light)
{
    const Vec3 toCamera = Along(centre, {0.0, 0.0, 0.0});
    const Vec3 toLight = Along(centre, light);
    double low = 0.0;
    double high = 1.0;
    Vec3 point{};
    for (int i = 0; i < 200; ++i)
    {
        // t = 0 points the normal at the camera and t = 1 at the light, so the mirroring normal
        // lies between. 200 halvings are more than a double can resolve, so the loop needs no
        // tolerance test.
        const double t = (low + high) / 2.0;
        const Vec3 blend{(1 - t) * toCamera[0] + t * toLight[0], (1 - t) * toCamera[1] + t * toLight[1],
                         (1 - t) * toCamera[2] + t * toLight[2]};
        const Vec3 normal = Along({0.0, 0.0, 0.0}, blend);
        point = {centre[0] + radius * normal[0], centre[1] + radius * normal[1], centre[2] + radius * normal[2]};
        // Both directions are taken from the surface point, not from the centre, since the angles
        // of reflection are measured there. A positive excess means the normal leans too far
        // towards the camera, so `low` moves up to t and the next normal turns towards the light.
        const double excess = Dot(normal, Along(point, {0.0, 0.0, 0.0})) - Dot(normal, Along(point, light));
        (excess > 0.0 ? low : high) = t;
    }
    return point;
}

/// A camera whose pixel scale of `pixelsPerCm` holds at `referenceDistance`.
struct Camera
{
    double pixelsPerCm;
    double referenceDistance;

    Offset Project(const Vec3& point) const
    {
        // Scales the point along its line of sight onto the reference plane, where the pixel scale
        // holds. With 120 pixels per cm at 60 cm, a point at x = 3, z = 30 lands at 3 * 2 * 120 =
        // 720 pixels. The depth must not be zero.
        const double onPlane = referenceDistance / point[2];
        return {point[0] * onPlane * pixelsPerCm, point[1] * onPlane * pixelsPerCm};
    }
};

struct Glints
{
    Offset a; ///< reflection of the left light
    Offset b;
};

Glints GlintsOf(const Camera& camera, const Vec3& corneaCentre, double radius = kRadius)
{
    return {camera.Project(GlintPoint(corneaCentre, radius, kLeftLight)),
            camera.Project(GlintPoint(corneaCentre, radius, kRightLight))};
}

// Gives the estimator the same scale the camera projects with. Dividing by 10 turns pixels per cm
// into the pixels per mm that SetFrameScale expects, for example 120 into 12.
EyeDistanceEstimator ScaledTo(const Camera& camera)
{
    EyeDistanceEstimator estimator;
    estimator.SetFrameScale(camera.pixelsPerCm / 10.0, camera.referenceDistance);
    return estimator;
}

TEST(EyeDistanceEstimator, StartsWithItsFixedGeometry)
{
    const EyeDistanceEstimator estimator;
    EXPECT_EQ(estimator.m_leftLight, kLeftLight);
    EXPECT_EQ(estimator.m_rightLight, kRightLight);
    EXPECT_EQ(estimator.m_cameraPosition, (Vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(estimator.PixelsPerCm(), 80.0);
    EXPECT_EQ(estimator.CmPerPixel(), 0.0125);
    EXPECT_EQ(estimator.ReferenceDistance(), 55.0);
}

TEST(EyeDistanceEstimator, FrameScaleIsKeptInSinglePrecision)
{
    EyeDistanceEstimator estimator;
    estimator.SetFrameScale(12.3, 61.7);
    // The product is formed in float, as the expected value must carry the same rounding. 61.7 has
    // no exact binary form, so its float and double values differ and the exact comparisons below
    // would notice a scale kept in double.
    const float perCm = 12.3f * 10.0f;
    EXPECT_EQ(estimator.PixelsPerCm(), static_cast<double>(perCm));
    EXPECT_EQ(estimator.CmPerPixel(), 1.0 / static_cast<double>(perCm));
    EXPECT_EQ(estimator.ReferenceDistance(), static_cast<double>(61.7f));
}

TEST(EyeDistanceEstimator, MismatchVanishesOnlyAtTheDistanceOfTheGlints)
{
    // The objective alone, on rays through reflections made by the law of reflection.
    const Vec3 centre{-3.0, 1.5, 58.0};
    const Vec3 glintA = GlintPoint(centre, kRadius, kLeftLight);
    const Vec3 glintB = GlintPoint(centre, kRadius, kRightLight);
    const double lengthA = std::sqrt(Dot(glintA, glintA));
    const Vec3 rayA = Along({0.0, 0.0, 0.0}, glintA);
    const Vec3 rayB = Along({0.0, 0.0, 0.0}, glintB);
    MinVector parameters(16);
    // The order is fixed by position: camera (0 to 2), left light (3 to 5), right light (6 to 8),
    // cornea radius (9), ray to the first glint (10 to 12) and ray to the second (13 to 15).
    const double values[16] = {0.0, 0.0,     0.0,     -11.1,   0.0,     7.5,     11.1,    0.0,
                               7.5, kRadius, rayA[0], rayA[1], rayA[2], rayB[0], rayB[1], rayB[2]};
    for (int32_t i = 0; i < 16; ++i)
        parameters[i] = values[i];
    // The two glints lie at slightly different depths, so the rays meet one sphere near the first one's.
    MinVector d(1);
    // The one unknown is the length along the first ray, so the true value is the distance from
    // the camera to glint A.
    d[0] = lengthA;
    const double atGlints = EyeDistanceEstimator::CorneaCentreMismatch(d, parameters);
    EXPECT_LT(atGlints, 1e-3);
    for (double away : {-5.0, -1.0, 1.0, 5.0})
    {
        d[0] = lengthA + away;
        const double mismatch = EyeDistanceEstimator::CorneaCentreMismatch(d, parameters);
        // The mismatch has to rise on both sides by at least 0.004 per cm, for example by 0.02 at
        // 5 cm away. A flat objective would leave a minimum search without a direction.
        EXPECT_GT(mismatch, atGlints + 0.004 * std::fabs(away)) << away;
    }
}

TEST(EyeDistanceEstimator, RecoversTheDepthOfTheCorneaCentre)
{
    struct Case
    {
        Camera camera;
        Vec3 centre;
    };
    const Case cases[] = {
        {{120.0, 60.0}, {-3.1, 1.0, 60.0}}, // the reference distance itself
        {{120.0, 60.0}, {3.2, -2.0, 45.0}}, // nearer, right of the camera
        {{70.0, 60.0}, {0.0, 0.0, 80.0}},   // farther, on the axis
        {{70.0, 55.0}, {6.0, 3.0, 110.0}},  // far and off the axis
        {{120.0, 45.0}, {-4.0, -1.0, 30.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.centre[2]);
        const EyeDistanceEstimator estimator = ScaledTo(c.camera);
        const Glints glints = GlintsOf(c.camera, c.centre);
        // The search starts at the reference distance, which equals the true depth in the first
        // case only; the others need it to move, for example from 60 to 45.
        const double distance = estimator.EstimateEye(glints.a, glints.b, kRadius, estimator.ReferenceDistance());
        // The tolerance is one percent of the depth, so 0.3 cm at 30 cm and 1.1 cm at 110 cm.
        EXPECT_NEAR(distance, c.centre[2], 0.01 * c.centre[2]);
    }
}

TEST(EyeDistanceEstimator, ExchangedGlintsOrAWrongRadiusMissTheDepth)
{
    // The estimate depends on which light made which glint and on the cornea it is given.
    const Camera camera{120.0, 60.0};
    const EyeDistanceEstimator estimator = ScaledTo(camera);
    const Vec3 centre{1.0, 0.5, 60.0};
    const Glints glints = GlintsOf(camera, centre);
    const double right = estimator.EstimateEye(glints.a, glints.b, kRadius, 60.0);
    // The correct call comes first and stops the test if it fails, so that the misses below can be
    // put down to the exchange and to the radius. An answer of 0.0 would count as a miss too.
    ASSERT_NEAR(right, 60.0, 0.6);
    EXPECT_GT(std::fabs(estimator.EstimateEye(glints.b, glints.a, kRadius, 60.0) - 60.0), 3.0);
    EXPECT_GT(std::fabs(estimator.EstimateEye(glints.a, glints.b, 2.0 * kRadius, 60.0) - 60.0), 3.0);
}

TEST(EyeDistanceEstimator, FitsOutsideTwentyToTwoHundredFiftyCentimetresAreNoEstimate)
{
    const Camera camera{120.0, 60.0};
    const EyeDistanceEstimator estimator = ScaledTo(camera);
    for (double depth : {12.0, 400.0})
    {
        SCOPED_TRACE(depth);
        // The glints are consistent with a real cornea at this depth, so it is the range of
        // accepted distances that turns the result into 0.0.
        const Glints glints = GlintsOf(camera, {0.5, 0.0, depth});
        EXPECT_EQ(estimator.EstimateEye(glints.a, glints.b, kRadius, 60.0), 0.0);
    }
}

TEST(EyeDistanceEstimator, UnusableScalesRadiiAndStartsGiveNoEstimate)
{
    const Camera camera{120.0, 60.0};
    const Glints glints = GlintsOf(camera, {-2.0, 1.0, 60.0});
    struct Case
    {
        const char* what;
        double pixelsPerMm;
        double reference;
        double radius;
        double start;
    };
    // 1e300 is above the largest float, about 3.4e38, and the scale is kept in single precision.
    // The start value follows the reference distance in each row, as it does in a normal call.
    const Case cases[] = {
        {"reference distance 0", 12.0, 0.0, kRadius, 0.0},
        {"no pixel scale", 0.0, 60.0, kRadius, 60.0},
        {"negative pixel scale", -12.0, 60.0, kRadius, 60.0},
        {"pixel scale not a number", kNan, 60.0, kRadius, 60.0},
        {"pixel scale beyond single precision", 1e300, 60.0, kRadius, 60.0},
        {"reference beyond single precision", 12.0, 1e300, kRadius, 1e300},
        {"reference not a number", 12.0, kNan, kRadius, kNan},
        {"infinite reference", 12.0, kInf, kRadius, kInf},
        {"radius not a number", 12.0, 60.0, kNan, 60.0},
        {"infinite radius", 12.0, 60.0, kInf, 60.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EyeDistanceEstimator estimator;
        estimator.SetFrameScale(c.pixelsPerMm, c.reference);
        // The exact comparison also rejects NaN, which is unequal to everything, so a bad input
        // may not leak through as a NaN distance.
        EXPECT_EQ(estimator.EstimateEye(glints.a, glints.b, c.radius, c.start), 0.0);
    }
}

TEST(EyeDistanceEstimator, OddInputsEndWithAFiniteDistance)
{
    // Whatever the numbers, the search ends, and with a number.
    const Offset odd[] = {{0.0, 0.0}, {1e9, -1e9}, {kNan, 0.0}, {-3000.0, 2.0}, {kInf, kInf}};
    // Four radii with 25 glint pairs make 100 searches. A wrong distance or 0.0 passes here; an
    // endless loop, NaN or infinity does not.
    for (double radius : {0.0, -5.0, 1e6, kRadius})
    {
        for (const Offset& a : odd)
        {
            for (const Offset& b : odd)
            {
                EyeDistanceEstimator estimator;
                estimator.SetFrameScale(12.0, 60.0);
                const double distance = estimator.EstimateEye(a, b, radius, 60.0);
                EXPECT_TRUE(std::isfinite(distance)) << distance;
            }
        }
    }
}

class FrameDistances : public testing::Test
{
protected:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    const Camera camera{120.0, 60.0};

    void SetUp() override
    {
        frame.m_width = kWidth;
        frame.m_height = kHeight;
        estimator.SetFrameScale(camera.pixelsPerCm / 10.0, camera.referenceDistance);
    }
    /// Puts an eye into a block as the pipeline leaves it: glints in image pixels, ordered by x.
    void Place(EyeResultData& eye, const Vec3& centre, bool mirrored)
    {
        const Glints glints = GlintsOf(camera, centre);
        // Projected offsets are relative to the image centre, here (640, 360), whereas the frame
        // stores positions from the corner.
        const double cx = kWidth * 0.5;
        const double cy = kHeight * 0.5;
        eye.pupilX = cx + camera.Project(centre)[0];
        eye.pupilY = cy + camera.Project(centre)[1];
        eye.glint1X = cx + glints.a[0];
        eye.glint1Y = cy + glints.a[1];
        eye.glint2X = cx + glints.b[0];
        eye.glint2Y = cy + glints.b[1];
        if (mirrored)
        {
            // The flipped image shows every point turned about the centre, so the glints' order by x reverses.
            eye.pupilX = 2 * cx - eye.pupilX;
            eye.pupilY = 2 * cy - eye.pupilY;
            // The first glint is saved before it is overwritten, because the new second glint is
            // built from it. Glints at x = 500 and 520 become 760 and 780: glint1 stays the one
            // with the smaller x but now comes from the right light.
            const double g1x = eye.glint1X;
            const double g1y = eye.glint1Y;
            eye.glint1X = 2 * cx - eye.glint2X;
            eye.glint1Y = 2 * cy - eye.glint2Y;
            eye.glint2X = 2 * cx - g1x;
            eye.glint2Y = 2 * cy - g1y;
        }
    }

    CVdMetaImage frame{kWidth, kHeight, false};
    EyeDistanceEstimator estimator;
};

TEST_F(FrameDistances, BothEyesGetTheirDepthWithAndWithoutTheMirrorFlag)
{
    for (bool mirrored : {false, true})
    {
        SCOPED_TRACE(mirrored);
        frame.m_mirror = mirrored;
        estimator.SetEyeRadii(kRadius, kRadius);
        // The eyes stand at different depths, so results stored for the wrong eye would fall
        // outside the tolerances.
        Place(frame.m_leftEye, {3.1, 0.5, 58.0}, mirrored);
        Place(frame.m_rightEye, {-3.1, 0.7, 64.0}, mirrored);
        estimator.EstimateDistances(frame);
        EXPECT_NEAR(frame.m_leftEye.distance, 58.0, 0.58);
        EXPECT_NEAR(frame.m_rightEye.distance, 64.0, 0.64);
    }
}

TEST_F(FrameDistances, EachEyeUsesItsOwnRadius)
{
    Place(frame.m_leftEye, {3.1, 0.5, 58.0}, false);
    Place(frame.m_rightEye, {-3.1, 0.7, 58.0}, false);
    // Both eyes are at 58 cm and the left radius is given first, so the doubled radius is what
    // drives the right eye's distance away.
    estimator.SetEyeRadii(kRadius, 2.0 * kRadius);
    estimator.EstimateDistances(frame);
    EXPECT_NEAR(frame.m_leftEye.distance, 58.0, 0.58);
    EXPECT_GT(std::fabs(frame.m_rightEye.distance - 58.0), 3.0);
}

TEST_F(FrameDistances, AnEyeWithoutPupilOrReferenceDistanceGetsNoEstimate)
{
    Place(frame.m_leftEye, {3.1, 0.5, 58.0}, false);
    Place(frame.m_rightEye, {-3.1, 0.7, 58.0}, false);
    // A pupil x of 0 marks the eye as not found, although its glints are still in place. The old
    // distance set below must be replaced by 0.0 and not left standing.
    frame.m_rightEye.pupilX = 0.0;
    frame.m_rightEye.distance = 61.0; // from an earlier frame
    estimator.EstimateDistances(frame);
    EXPECT_NEAR(frame.m_leftEye.distance, 58.0, 0.58);
    EXPECT_EQ(frame.m_rightEye.distance, 0.0);

    // A frame that carries no reference distance.
    estimator.SetFrameScale(12.0, 0.0);
    // The pupil is put back so that the missing reference distance is the reason for the right
    // eye's 0.0. The left eye still holds about 58 from the call before, which must be cleared as
    // well.
    frame.m_rightEye.pupilX = 100.0;
    estimator.EstimateDistances(frame);
    EXPECT_EQ(frame.m_leftEye.distance, 0.0);
    EXPECT_EQ(frame.m_rightEye.distance, 0.0);
}
} // namespace
} // namespace VDNB2
