#pragma once
// Synthetic infrared faces with known truth: a lit face on a dark background, two eyes with iris, pupil and the
// two corneal reflections of the tracker's lights, slight blur and sensor noise. The glints are placed by
// reflecting the lights in a cornea sphere at a known distance, through the same pinhole model that the eye
// distance estimator inverts, so a correct estimator gives the drawn distance back.
//
// Coordinates are pixels of the image with the centre of pixel (x, y) at (x, y). Camera coordinates are
// centimetres with the camera at the origin, x to the right of the image and z toward the face.
#include <array>
#include <cstdint>
#include <span>

namespace VDNB2::test
{
/// Where the glints lie relative to the pupil.
enum class GlintPlace
{
    InPupil,   ///< both glints wholly inside the pupil
    PupilEdge, ///< the glint centres on the pupil's edge
    Iris,      ///< both glints wholly on the iris, clear of the pupil
    /// In the pupil at first, then one of the three above after the other, the gaze moving smoothly from one
    /// to the next every few frames.
    Mixed,
};

/// The camera and the image.
struct FaceCamera
{
    uint32_t width = 1280;
    uint32_t height = 800;
    double pixelsPerMm = 7.0;          ///< image scale of an object at the reference distance
    double referenceDistanceCm = 60.0; ///< distance at which `pixelsPerMm` holds
    bool mirrored = false;             ///< the image is flipped horizontally, as a mirrored camera gives it
    /// Light positions in camera coordinates (cm); glint 0 reflects the first, glint 1 the second.
    std::array<double, 3> firstLight{-11.1, 0.0, 7.5};
    std::array<double, 3> secondLight{11.1, 0.0, 7.5};
    double corneaRadiusCm = 0.76875744;
};

/// What stays the same for one person.
struct FaceLook
{
    double eyeSeparationMm = 63.0; ///< between the two cornea centres
    double irisDiameterMm = 12.0;
    double pupilDiameterMm = 4.5;
    double glintDiameterMm = 0.75;
    uint8_t background = 18;
    uint8_t skin = 150;
    uint8_t iris = 95;
    uint8_t pupil = 25;
    double noiseAmplitude = 3.0; ///< largest noise in grey levels, added to everything but saturated pixels
    double faceHalfWidthMm = 72.0;
    double faceHalfHeightMm = 100.0;
};

/// What changes from frame to frame. Index 0 is the user's left eye, index 1 the right eye; facing the camera,
/// the left eye lies at the larger image x unless the camera mirrors.
struct FacePose
{
    std::array<double, 3> headCm{0.0, 0.0, 60.0}; ///< the midpoint between the two cornea centres
    double rollDegrees = 0.0;                     ///< tilt of the line between the eyes
    /// Pupil centre minus the midpoint of its two glints, in mm on the face, per eye. A sequence gives both
    /// eyes the same offset, since both look at the same point.
    std::array<std::array<double, 2>, 2> pupilOffsetMm{};
    std::array<bool, 2> open{true, true}; ///< a closed eye is drawn as skin
};

struct FacePoint
{
    double x = 0.0;
    double y = 0.0;
};

/// The truth of one eye in one frame.
struct FaceEyeTruth
{
    bool visible = false; ///< open, with its whole iris inside the image
    FacePoint pupil;
    double pupilDiameterPx = 0.0;
    double pupilDiameterMm = 0.0;
    std::array<FacePoint, 2> glints; ///< reflections of the first and the second light
    double distanceCm = 0.0;         ///< depth of the cornea centre
};

struct FaceTruth
{
    std::array<FaceEyeTruth, 2> eyes; ///< the user's left and right eye
    double distanceCm = 0.0;          ///< depth of the midpoint between the eyes
};

/// Draws one face into `pixels` (width x height bytes, row after row from the top) and returns its truth.
/// `noiseSeed` chooses the noise.
FaceTruth DrawFace(const FaceCamera& camera, const FaceLook& look, const FacePose& pose, uint64_t noiseSeed,
                   std::span<uint8_t> pixels);

/// A person in front of the camera whose head drifts from frame to frame, all drawn from one seed: the eye
/// separation (56 to 70 mm), the pupil (3 to 6.5 mm, grey 15 to 35), the iris (grey 80 to 115), the skin (grey
/// 130 to 165), the glints (0.6 to 0.9 mm) and the distance (within 10 % of the reference distance).
class FaceSequence
{
public:
    FaceSequence(const FaceCamera& camera, uint64_t seed, GlintPlace place = GlintPlace::Mixed);

    /// Draws the current pose, then moves the head on for the next frame.
    FaceTruth Next(std::span<uint8_t> pixels);

    const FaceCamera& Camera() const { return m_camera; }
    /// The camera may change between frames, for example to a new image size.
    FaceCamera& Camera() { return m_camera; }
    FaceLook& Look() { return m_look; }
    /// The pose that the next frame draws; tests close an eye or move the head here.
    FacePose& Pose() { return m_pose; }
    /// Stops or restarts the drift, so that a test can hold the head where it put it.
    void SetDrift(bool drift) { m_drift = drift; }

private:
    double Uniform(double low, double high);
    /// A pupil offset that puts the glints at `place`; a mixed place picks one of the others.
    std::array<double, 2> GazeTarget(GlintPlace place);
    void Drift();
    /// Moves the gaze of both eyes a step toward its target; a mixed gaze then picks the next one.
    void MoveGaze();

    FaceCamera m_camera;
    FaceLook m_look;
    FacePose m_pose;
    GlintPlace m_place;
    uint64_t m_random;
    uint64_t m_frame = 0;
    bool m_drift = true;
    std::array<double, 3> m_velocity{};   ///< cm per frame
    std::array<double, 2> m_gazeTarget{}; ///< mm
    int m_gazeRest = 0;
};
} // namespace VDNB2::test
