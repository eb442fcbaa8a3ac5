#include "imageproc/EyeDistanceEstimator.h"
#include "camera/MetaImage.h"
#include <cmath>
#include <limits>

namespace VDNB2
{
namespace
{
using Vec3 = EyeDistanceEstimator::Vec3;

// Layout of the parameter vector handed through the minimiser to the objective.
constexpr int32_t kCameraAt = 0;
constexpr int32_t kLeftLightAt = 3;
constexpr int32_t kRightLightAt = 6;
constexpr int32_t kRadiusAt = 9;
constexpr int32_t kRayAAt = 10;
constexpr int32_t kRayBAt = 13;
constexpr int32_t kParameterCount = 16;

// The search starts at the reference distance and steps a fiftieth of it.
constexpr double kStepDivisor = 50.0;

Vec3 Sub(const Vec3& x, const Vec3& y)
{
    return {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
}
Vec3 Add(const Vec3& x, const Vec3& y)
{
    return {x[0] + y[0], x[1] + y[1], x[2] + y[2]};
}
Vec3 Scale(double s, const Vec3& x)
{
    return {s * x[0], s * x[1], s * x[2]};
}
double Length(const Vec3& x)
{
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
}
/// The unit vector along `x`; a vector without length has no direction and stays zero.
Vec3 Unit(const Vec3& x)
{
    const double length = Length(x);
    if (!(length > 0.0))
        return {0.0, 0.0, 0.0};
    return {x[0] / length, x[1] / length, x[2] / length};
}

Vec3 Read3(const MinVector& v, int32_t at)
{
    return {v[at], v[at + 1], v[at + 2]};
}
void Write3(MinVector& v, int32_t at, const Vec3& x)
{
    v[at] = x[0];
    v[at + 1] = x[1];
    v[at + 2] = x[2];
}

struct CorneaCentres
{
    Vec3 a;
    Vec3 b;
};

/// The centres of the spheres of radius r that reflect light L into ray a at d a, and light R into ray b
/// at d b: each lies one radius inward along the bisector of the ray and the light's direction.
CorneaCentres CentresAt(double d, const Vec3& leftLight, const Vec3& rightLight, double r, const Vec3& rayA,
                        const Vec3& rayB)
{
    const Vec3 glintA = Scale(d, rayA);
    const Vec3 glintB = Scale(d, rayB);
    const Vec3 u = Unit(Sub(glintA, leftLight));
    const Vec3 v = Unit(Sub(glintB, rightLight));
    const Vec3 normalA = Unit(Scale(0.5, Add(u, rayA)));
    const Vec3 normalB = Unit(Scale(0.5, Add(v, rayB)));
    return {Add(glintA, Scale(r, normalA)), Add(glintB, Scale(r, normalB))};
}

/// Single precision, as the frame scale is kept; a value beyond its range becomes an infinity.
double ToSingle(double value)
{
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest)
        return std::numeric_limits<double>::infinity();
    if (value < -kLargest)
        return -std::numeric_limits<double>::infinity();
    return static_cast<float>(value);
}
} // namespace

void EyeDistanceEstimator::SetFrameScale(double pixelsPerMmX, double referenceDistance)
{
    const float perMm = static_cast<float>(ToSingle(pixelsPerMmX));
    const float perCm = perMm * 10.0f;
    m_pixelsPerCm = perCm;
    m_cmPerPixel = std::isfinite(perCm) && perCm > 0.0f ? 1.0 / static_cast<double>(perCm) : 0.0;
    m_referenceDistance = ToSingle(referenceDistance);
}

void EyeDistanceEstimator::SetEyeRadii(double left, double right)
{
    m_eyeRadiusLeft = left;
    m_eyeRadiusRight = right;
}

void EyeDistanceEstimator::EstimateDistances(CVdMetaImage& frame)
{
    const double centreX = frame.m_width * 0.5;
    const double centreY = frame.m_height * 0.5;
    auto estimate = [&](EyeResultData& eye, double radius)
    {
        if (eye.pupilX == 0.0)
        {
            eye.distance = 0.0;
            return;
        }
        // A mirrored image shows the lights exchanged and every offset reversed.
        const Offset a = frame.m_mirror ? Offset{centreX - eye.glint2X, centreY - eye.glint2Y}
                                        : Offset{eye.glint1X - centreX, eye.glint1Y - centreY};
        const Offset b = frame.m_mirror ? Offset{centreX - eye.glint1X, centreY - eye.glint1Y}
                                        : Offset{eye.glint2X - centreX, eye.glint2Y - centreY};
        eye.distance = EstimateEye(a, b, radius, m_referenceDistance);
    };
    estimate(frame.m_leftEye, m_eyeRadiusLeft);
    estimate(frame.m_rightEye, m_eyeRadiusRight);
}

double EyeDistanceEstimator::EstimateEye(const Offset& glintA, const Offset& glintB, double eyeRadius,
                                         double startDistance) const
{
    const double s = m_cmPerPixel;
    if (!(s > 0.0) || !std::isfinite(startDistance))
        return 0.0;
    const Vec3& c = m_cameraPosition;
    const Vec3 rayA = Unit({s * glintA[0] - c[0], s * glintA[1] - c[1], m_referenceDistance - c[2]});
    const Vec3 rayB = Unit({s * glintB[0] - c[0], s * glintB[1] - c[1], m_referenceDistance - c[2]});

    MinVector parameters(kParameterCount);
    Write3(parameters, kCameraAt, m_cameraPosition);
    Write3(parameters, kLeftLightAt, m_leftLight);
    Write3(parameters, kRightLightAt, m_rightLight);
    parameters[kRadiusAt] = eyeRadius;
    Write3(parameters, kRayAAt, rayA);
    Write3(parameters, kRayBAt, rayB);

    MinimizerParams params;
    params.objective = &EyeDistanceEstimator::CorneaCentreMismatch;
    MinVector start(1);
    start[0] = startDistance;
    MinVector step(1);
    step[0] = startDistance / kStepDivisor;
    MinVector best(1); // stays 0.0, which is out of range, when the minimisation fails
    PowellMinimize(params, start, step, parameters, best);

    const double d = best[0];
    if (!(d >= kNearestDistance && d <= kFarthestDistance))
        return 0.0;
    const CorneaCentres centres = CentresAt(d, m_leftLight, m_rightLight, eyeRadius, rayA, rayB);
    const double depth = (centres.a[2] + centres.b[2]) / 2.0;
    return std::isfinite(depth) ? depth : 0.0;
}

double EyeDistanceEstimator::CorneaCentreMismatch(const MinVector& point, const MinVector& parameters)
{
    const CorneaCentres centres =
        CentresAt(point[0], Read3(parameters, kLeftLightAt), Read3(parameters, kRightLightAt), parameters[kRadiusAt],
                  Read3(parameters, kRayAAt), Read3(parameters, kRayBAt));
    return Length(Sub(centres.a, centres.b));
}
} // namespace VDNB2
