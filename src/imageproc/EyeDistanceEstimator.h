#pragma once
// The distance of an eye from the camera, from its two glints. Each glint is the mirror image of one of the
// tracker's two lights in the cornea, a sphere of known radius. Both glints are back-projected as rays from
// the camera, and the search runs along the rays for the one distance at which both reflections belong to
// the same sphere; the depth of that sphere's centre is the eye's distance. All lengths are centimetres.
#include <array>

#include "imageproc/Minimizer.h"

namespace VDNB2
{
class CVdMetaImage;

class EyeDistanceEstimator
{
public:
    using Vec3 = std::array<double, 3>;
    using Offset = std::array<double, 2>; ///< pixels from the image centre

    static constexpr double kDefaultEyeRadius = 0.76875744; ///< cm
    static constexpr double kNearestDistance = 20.0;        ///< cm; a fit nearer than this is no estimate
    static constexpr double kFarthestDistance = 250.0;      ///< cm; a fit farther than this is no estimate

    /// Takes the scale of the frame about to be estimated: pixels per centimetre become the single-precision
    /// `pixelsPerMmX` times 10 (in single precision), centimetres per pixel its inverse, and the reference
    /// distance is `referenceDistance` rounded to single precision. A scale that is not a positive finite
    /// number leaves 0 centimetres per pixel, and every estimate is then 0.0.
    void SetFrameScale(double pixelsPerMmX, double referenceDistance);
    /// The cornea radii (cm) of the left and the right eye.
    void SetEyeRadii(double left, double right);

    /// Writes the distance of the frame's left and right eye result: an eye whose pupil x is 0, or whose fit
    /// is no estimate, gets 0.0. A distance of 0.0 therefore means "no estimate": it must be left out of
    /// any mean of the two distances, like an eye that was never estimated.
    /// The offsets are taken about the centre of the frame's current width and height; with the frame's
    /// mirror flag they are negated and the two glints exchanged.
    void EstimateDistances(CVdMetaImage& frame);

    /// One eye: the distance (cm) at which the rays of glints A and B (the reflections of the left and the
    /// right light) meet one cornea of `eyeRadius`, searched from `startDistance`; 0.0 when the search fails
    /// or ends outside [kNearestDistance, kFarthestDistance].
    double EstimateEye(const Offset& glintA, const Offset& glintB, double eyeRadius, double startDistance) const;

    /// The objective over one variable, the distance d along the rays: how far apart the two cornea centres
    /// are that the two reflections at d imply. `parameters` holds the camera position, the left and the
    /// right light position (3 each), the eye radius and the two unit rays (3 each).
    static double CorneaCentreMismatch(const MinVector& point, const MinVector& parameters);

    double PixelsPerCm() const { return m_pixelsPerCm; }
    double CmPerPixel() const { return m_cmPerPixel; }
    double ReferenceDistance() const { return m_referenceDistance; }

    Vec3 m_leftLight{-11.1, 0.0, 7.5}; ///< the light whose reflection is glint A, camera coordinates
    Vec3 m_rightLight{11.1, 0.0, 7.5}; ///< the light of glint B
    Vec3 m_cameraPosition{0.0, 0.0, 0.0};

private:
    double m_pixelsPerCm = 80.0;
    double m_cmPerPixel = 0.0125;
    double m_referenceDistance = 55.0; ///< cm: the distance at which the pixel scale holds
    double m_eyeRadiusLeft = kDefaultEyeRadius;
    double m_eyeRadiusRight = kDefaultEyeRadius;
};
} // namespace VDNB2
