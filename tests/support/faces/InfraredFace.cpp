#include "InfraredFace.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace VDNB2::test
{
namespace
{
using Vec3 = std::array<double, 3>;

constexpr uint8_t kSaturated = 255;
/// A corneal reflection is far brighter than the sensor can show: drawn at four times full scale, it stays
/// saturated across its disc after the blur, and only its rim falls off.
constexpr double kGlintRadiance = 4.0 * kSaturated;
constexpr double kFaceCentreBelowEyesMm = 20.0;
constexpr double kEdgeMarginPx = 4.0;
constexpr int kReflectionIterations = 30;
/// Room left between a glint inside the pupil and the pupil's edge, and between a glint on the iris and the
/// pupil's edge, in mm.
constexpr double kInPupilClearanceMm = 0.15;
constexpr double kOnIrisClearanceMm = 0.3;
/// Frames that a mixed gaze rests at one place before it moves to the next, and how far it moves per frame
/// (mm on the face): a slow, smooth eye movement rather than a jump.
constexpr int kGazeRestFrames = 8;
constexpr double kGazeStepMm = 0.15;

Vec3 Add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Scale(const Vec3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec3 Unit(const Vec3& a)
{
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return Scale(a, 1.0 / length);
}

/// The point of the cornea sphere (centre `centre`, radius `radius`) where the light at `light` is mirrored
/// into the camera at the origin: the sphere's normal there halves the angle between camera and light.
Vec3 Reflection(const Vec3& centre, double radius, const Vec3& light)
{
    Vec3 normal = Unit(Scale(centre, -1.0));
    for (int i = 0; i < kReflectionIterations; ++i)
    {
        const Vec3 point = Add(centre, Scale(normal, radius));
        normal = Unit(Add(Unit(Scale(point, -1.0)), Unit(Sub(light, point))));
    }
    return Add(centre, Scale(normal, radius));
}

/// The pinhole model of the estimator: an object at the reference distance appears at `pixelsPerMm`.
struct Projection
{
    explicit Projection(const FaceCamera& camera)
        : m_camera(camera), m_pixelsPerCmAtReference(camera.pixelsPerMm * 10.0 * camera.referenceDistanceCm)
    {
    }

    FacePoint operator()(const Vec3& point) const
    {
        const double x = point[0] / point[2] * m_pixelsPerCmAtReference;
        const double y = point[1] / point[2] * m_pixelsPerCmAtReference;
        return {m_camera.width * 0.5 + (m_camera.mirrored ? -x : x), m_camera.height * 0.5 + y};
    }
    /// Pixels per mm of something at depth `z` cm.
    double PixelsPerMmAt(double z) const { return m_pixelsPerCmAtReference / z / 10.0; }

    const FaceCamera& m_camera;
    double m_pixelsPerCmAtReference;
};

/// Fraction of the pixel centred `distance` from a circle's centre that the circle covers, for a smooth edge.
double Coverage(double distance, double radius)
{
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

struct Disc
{
    FacePoint centre;
    double radius = 0.0;
    double grey = 0.0;
};

void DrawFaceOval(const FaceCamera& camera, const FaceLook& look, FacePoint centre, double pixelsPerMm,
                  std::span<uint8_t> pixels)
{
    const double a = look.faceHalfWidthMm * pixelsPerMm;
    const double b = look.faceHalfHeightMm * pixelsPerMm;
    for (uint32_t y = 0; y < camera.height; ++y)
    {
        uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * camera.width;
        std::fill(row, row + camera.width, look.background);
        const double dy = (static_cast<double>(y) - centre.y) / b;
        if (std::abs(dy) >= 1.0 || a <= 0.0)
        {
            continue;
        }
        const double half = a * std::sqrt(1.0 - dy * dy);
        const double first = std::max(0.0, std::ceil(centre.x - half));
        const double last = std::min(static_cast<double>(camera.width) - 1.0, std::floor(centre.x + half));
        if (first <= last)
        {
            std::fill(row + static_cast<std::size_t>(first), row + static_cast<std::size_t>(last) + 1, look.skin);
        }
    }
}

/// Draws the discs over skin in a box around the eye, softened by a 3 x 3 binomial blur.
void DrawEye(const FaceCamera& camera, const FaceLook& look, const std::vector<Disc>& discs, double boxRadius,
             FacePoint centre, std::span<uint8_t> pixels)
{
    const auto lowEdge = [](double v) { return static_cast<int64_t>(std::floor(v)); };
    const int64_t left = std::max<int64_t>(0, lowEdge(centre.x - boxRadius));
    const int64_t top = std::max<int64_t>(0, lowEdge(centre.y - boxRadius));
    const int64_t right = std::min<int64_t>(camera.width - 1, lowEdge(centre.x + boxRadius) + 1);
    const int64_t bottom = std::min<int64_t>(camera.height - 1, lowEdge(centre.y + boxRadius) + 1);
    if (left > right || top > bottom)
    {
        return;
    }
    // The sharp picture with a ring of one pixel around the box, so that the blur needs no edge cases.
    const int64_t w = right - left + 3;
    const int64_t h = bottom - top + 3;
    std::vector<double> sharp(static_cast<std::size_t>(w * h));
    for (int64_t j = 0; j < h; ++j)
    {
        for (int64_t i = 0; i < w; ++i)
        {
            const double x = static_cast<double>(left + i - 1);
            const double y = static_cast<double>(top + j - 1);
            double grey = look.skin;
            for (const Disc& disc : discs)
            {
                const double c = Coverage(std::hypot(x - disc.centre.x, y - disc.centre.y), disc.radius);
                grey = grey * (1.0 - c) + disc.grey * c;
            }
            sharp[static_cast<std::size_t>(j * w + i)] = grey;
        }
    }
    constexpr std::array<double, 3> kTaps{0.25, 0.5, 0.25};
    for (int64_t y = top; y <= bottom; ++y)
    {
        for (int64_t x = left; x <= right; ++x)
        {
            double sum = 0.0;
            for (int64_t dj = 0; dj < 3; ++dj)
            {
                for (int64_t di = 0; di < 3; ++di)
                {
                    sum +=
                        kTaps[dj] * kTaps[di] * sharp[static_cast<std::size_t>((y - top + dj) * w + (x - left + di))];
                }
            }
            pixels[static_cast<std::size_t>(y) * camera.width + static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
}

uint64_t NextRandom(uint64_t& state)
{
    // splitmix64: a full 64-bit period from any seed.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/// Triangular noise of at most `amplitude` grey levels; saturated pixels stay saturated.
void AddNoise(double amplitude, uint64_t seed, std::span<uint8_t> pixels)
{
    std::array<int, 511> offsets{};
    for (std::size_t i = 0; i < offsets.size(); ++i)
    {
        offsets[i] = static_cast<int>(std::lround((static_cast<double>(i) - 255.0) * amplitude / 255.0));
    }
    uint64_t state = seed;
    uint64_t bits = 0;
    int bitsLeft = 0;
    for (uint8_t& pixel : pixels)
    {
        if (bitsLeft == 0)
        {
            bits = NextRandom(state);
            bitsLeft = 4;
        }
        const std::size_t index = (bits & 0xff) + ((bits >> 8) & 0xff);
        bits >>= 16;
        --bitsLeft;
        if (pixel != kSaturated)
        {
            pixel = static_cast<uint8_t>(std::clamp(pixel + offsets[index], 0, 254));
        }
    }
}
} // namespace

FaceTruth DrawFace(const FaceCamera& camera, const FaceLook& look, const FacePose& pose, uint64_t noiseSeed,
                   std::span<uint8_t> pixels)
{
    FaceTruth truth;
    const std::size_t size = static_cast<std::size_t>(camera.width) * camera.height;
    if (pixels.size() < size || size == 0)
    {
        return truth;
    }
    pixels = pixels.first(size);
    const Projection project(camera);
    const double roll = pose.rollDegrees * std::numbers::pi / 180.0;
    const double halfSeparationCm = look.eyeSeparationMm / 20.0;
    const Vec3 half{halfSeparationCm * std::cos(roll), halfSeparationCm * std::sin(roll), 0.0};

    const double facePixelsPerMm = project.PixelsPerMmAt(pose.headCm[2]);
    const Vec3 faceCentre = Add(pose.headCm, {0.0, kFaceCentreBelowEyesMm / 10.0, 0.0});
    DrawFaceOval(camera, look, project(faceCentre), facePixelsPerMm, pixels);

    truth.distanceCm = pose.headCm[2];
    for (int eye = 0; eye < 2; ++eye)
    {
        FaceEyeTruth& t = truth.eyes[eye];
        const Vec3 cornea = eye == 0 ? Add(pose.headCm, half) : Sub(pose.headCm, half);
        const double pixelsPerMm = project.PixelsPerMmAt(cornea[2]);
        t.distanceCm = cornea[2];
        t.glints[0] = project(Reflection(cornea, camera.corneaRadiusCm, camera.firstLight));
        t.glints[1] = project(Reflection(cornea, camera.corneaRadiusCm, camera.secondLight));
        const double offsetX = pose.pupilOffsetMm[eye][0] * pixelsPerMm;
        t.pupil = {(t.glints[0].x + t.glints[1].x) / 2.0 + (camera.mirrored ? -offsetX : offsetX),
                   (t.glints[0].y + t.glints[1].y) / 2.0 + pose.pupilOffsetMm[eye][1] * pixelsPerMm};
        t.pupilDiameterMm = look.pupilDiameterMm;
        t.pupilDiameterPx = look.pupilDiameterMm * pixelsPerMm;
        const double irisRadius = look.irisDiameterMm / 2.0 * pixelsPerMm;
        t.visible = pose.open[eye] && t.pupil.x - irisRadius >= 0.0 && t.pupil.y - irisRadius >= 0.0 &&
                    t.pupil.x + irisRadius <= camera.width - 1.0 && t.pupil.y + irisRadius <= camera.height - 1.0;
        if (!pose.open[eye])
        {
            continue;
        }
        const double glintRadius = look.glintDiameterMm / 2.0 * pixelsPerMm;
        const std::vector<Disc> discs{{t.pupil, irisRadius, static_cast<double>(look.iris)},
                                      {t.pupil, t.pupilDiameterPx / 2.0, static_cast<double>(look.pupil)},
                                      {t.glints[0], glintRadius, kGlintRadiance},
                                      {t.glints[1], glintRadius, kGlintRadiance}};
        DrawEye(camera, look, discs, irisRadius + kEdgeMarginPx, t.pupil, pixels);
    }
    AddNoise(look.noiseAmplitude, noiseSeed, pixels);
    return truth;
}

FaceSequence::FaceSequence(const FaceCamera& camera, uint64_t seed, GlintPlace place)
    : m_camera(camera), m_place(place), m_random(seed)
{
    m_look.eyeSeparationMm = Uniform(56.0, 70.0);
    m_look.pupilDiameterMm = Uniform(3.0, 6.5);
    m_look.glintDiameterMm = Uniform(0.6, 0.9);
    m_look.skin = static_cast<uint8_t>(std::lround(Uniform(130.0, 165.0)));
    m_look.iris = static_cast<uint8_t>(std::lround(Uniform(80.0, 115.0)));
    m_look.pupil = static_cast<uint8_t>(std::lround(Uniform(15.0, 35.0)));
    m_look.background = static_cast<uint8_t>(std::lround(Uniform(8.0, 30.0)));
    const double reference = camera.referenceDistanceCm;
    m_pose.headCm = {Uniform(-0.5, 0.5), Uniform(-0.5, 0.5), Uniform(0.93 * reference, 1.07 * reference)};
    m_pose.rollDegrees = Uniform(-2.0, 2.0);
    // Both eyes look at the same point, so they share the pupil's offset from the glints. A mixed gaze starts
    // with the glints in the pupil, as when the user looks toward the screen at the start.
    m_gazeTarget = GazeTarget(place == GlintPlace::Mixed ? GlintPlace::InPupil : place);
    m_pose.pupilOffsetMm = {m_gazeTarget, m_gazeTarget};
}

double FaceSequence::Uniform(double low, double high)
{
    constexpr double kToUnit = 1.0 / 9007199254740992.0; // 2^-53
    return low + (high - low) * static_cast<double>(NextRandom(m_random) >> 11) * kToUnit;
}

std::array<double, 2> FaceSequence::GazeTarget(GlintPlace place)
{
    if (place == GlintPlace::Mixed)
    {
        // Mostly inside the pupil, as when the user looks near the camera; now and then farther off.
        constexpr std::array<GlintPlace, 4> kPlaces{GlintPlace::InPupil, GlintPlace::InPupil, GlintPlace::PupilEdge,
                                                    GlintPlace::Iris};
        place = kPlaces[static_cast<std::size_t>(Uniform(0.0, 4.0)) % kPlaces.size()];
    }
    // Half the spacing of the glints on the face, from the geometry of the pose at hand.
    const Projection project(m_camera);
    const Vec3 cornea = m_pose.headCm;
    const double spacingPx = std::abs(project(Reflection(cornea, m_camera.corneaRadiusCm, m_camera.secondLight)).x -
                                      project(Reflection(cornea, m_camera.corneaRadiusCm, m_camera.firstLight)).x);
    const double halfSpacing = spacingPx / project.PixelsPerMmAt(cornea[2]) / 2.0;
    const double pupilRadius = m_look.pupilDiameterMm / 2.0;
    const double glintRadius = m_look.glintDiameterMm / 2.0;
    // The pupil moves off the glints in any direction. The glints lie at (+-halfSpacing, 0) from their
    // midpoint; at an offset of length m in direction angle the nearer one is
    // sqrt(m^2 + halfSpacing^2 - 2 m halfSpacing |cos angle|) from the pupil's centre, which gives the m that
    // puts it at `reach`.
    const double angle = Uniform(0.0, 2.0 * std::numbers::pi);
    const auto lengthFor = [&](double reach)
    {
        const double along = halfSpacing * std::abs(std::cos(angle));
        const double across = halfSpacing * std::sin(angle);
        return along + std::sqrt(std::max(0.0, reach * reach - across * across));
    };
    double length = 0.0;
    switch (place)
    {
    case GlintPlace::PupilEdge:
        length = lengthFor(pupilRadius); // the nearer glint's centre on the edge
        break;
    case GlintPlace::Iris:
        length = lengthFor(pupilRadius + glintRadius + kOnIrisClearanceMm);
        break;
    default:
        length = Uniform(0.0, std::max(0.0, pupilRadius - kInPupilClearanceMm - glintRadius - halfSpacing));
        break;
    }
    const std::array<double, 2> offset{length * std::cos(angle), length * std::sin(angle)};
    return offset;
}

FaceTruth FaceSequence::Next(std::span<uint8_t> pixels)
{
    const FaceTruth truth = DrawFace(m_camera, m_look, m_pose, m_random ^ (m_frame * 0x2545f4914f6cdd1dULL), pixels);
    ++m_frame;
    if (m_drift)
    {
        Drift();
    }
    return truth;
}

void FaceSequence::Drift()
{
    // A random walk of the velocity, turned back at the edges of the room that the face has in the image.
    constexpr std::array<double, 3> kAcceleration{0.015, 0.015, 0.03};
    constexpr std::array<double, 3> kTopSpeed{0.05, 0.05, 0.1};
    const Projection project(m_camera);
    const double z = m_pose.headCm[2];
    const double pixelsPerMm = project.PixelsPerMmAt(z);
    const double halfWidth = m_camera.width / 2.0;
    const double halfHeight = m_camera.height / 2.0;
    const double irisRadius = m_look.irisDiameterMm / 2.0 * pixelsPerMm;
    const double eyesReach = m_look.eyeSeparationMm / 2.0 * pixelsPerMm + irisRadius + kEdgeMarginPx;
    const double faceRoom = std::max(halfWidth - m_look.faceHalfWidthMm * pixelsPerMm, 8.0 * pixelsPerMm);
    const double roomX = std::max(0.0, std::min(faceRoom, halfWidth - eyesReach));
    const double roomY = std::max(0.0, std::min(15.0 * pixelsPerMm, halfHeight - irisRadius - kEdgeMarginPx));
    const double cmPerPixel = 1.0 / (pixelsPerMm * 10.0);
    const double reference = m_camera.referenceDistanceCm;
    const std::array<double, 3> low{-roomX * cmPerPixel, -roomY * cmPerPixel, 0.9 * reference};
    const std::array<double, 3> high{roomX * cmPerPixel, roomY * cmPerPixel, 1.1 * reference};
    for (std::size_t axis = 0; axis < 3; ++axis)
    {
        double& v = m_velocity[axis];
        v = std::clamp(v + Uniform(-kAcceleration[axis], kAcceleration[axis]), -kTopSpeed[axis], kTopSpeed[axis]);
        double& p = m_pose.headCm[axis];
        p += v;
        if (p < low[axis] || p > high[axis])
        {
            p = std::clamp(p, low[axis], high[axis]);
            v = -v;
        }
    }
    m_pose.rollDegrees = std::clamp(m_pose.rollDegrees + Uniform(-0.2, 0.2), -3.0, 3.0);
    MoveGaze();
}

void FaceSequence::MoveGaze()
{
    std::array<double, 2>& offset = m_pose.pupilOffsetMm[0];
    const double dx = m_gazeTarget[0] - offset[0];
    const double dy = m_gazeTarget[1] - offset[1];
    const double remaining = std::hypot(dx, dy);
    if (remaining > kGazeStepMm)
    {
        offset = {offset[0] + dx * kGazeStepMm / remaining, offset[1] + dy * kGazeStepMm / remaining};
    }
    else
    {
        offset = m_gazeTarget;
        if (m_place == GlintPlace::Mixed && ++m_gazeRest >= kGazeRestFrames)
        {
            m_gazeTarget = GazeTarget(m_place);
            m_gazeRest = 0;
        }
    }
    m_pose.pupilOffsetMm[1] = offset;
}
} // namespace VDNB2::test
