#pragma once
// The glint-pair-first eye finders. They look first for the two corneal reflections of the tracker's lights
// and the dark gap between them, then for the pupil around that gap. The basic finder fits the pupil to the
// edge of a two-level mask; the Hough finder votes for circles through the dark segments' edges.
//
// Both take the values of the eye they search for through `GlintFinderScale`, so that they read nothing but
// the image and keep nothing between runs. They run on the caller's thread and take no lock.
#include <cstdint>

namespace VDNB2
{
/// The eye's values that the finders read: run lengths, grey levels and areas, in pixels and grey levels.
struct GlintFinderScale
{
    double pixelsPerMmX = 0.0;
    double pixelsPerMmY = 0.0;
    int32_t brightRunMin = 0;      ///< shortest glint run
    int32_t brightRunMax = 0;      ///< longest glint run; also the largest glint blob and cluster radius
    int32_t darkRunMin = 0;        ///< shortest gap between the glints
    int32_t darkRunMax = 0;        ///< longest gap between the glints
    int32_t brightLevel = 240;     ///< a pixel at or above it is bright
    int32_t darkCeiling = 240;     ///< a pixel at or below it may belong to the gap
    int32_t firstTolerance = 2;    ///< pixels allowed between the first glint run and the gap
    int32_t secondTolerance = 2;   ///< pixels allowed between the gap and the second glint run
    int32_t darkLevel = 125;       ///< the gap's mean grey must be below it
    int32_t largestPupilArea = 0;  ///< pixels of the largest pupil disc
    int32_t smallestPupilArea = 0; ///< pixels of the smallest pupil disc
    int32_t halfSearchWidth = 0;   ///< width of every cut-out around a glint pair
    int32_t halfSearchHeight = 0;  ///< height of every cut-out around a glint pair
    double meanEyeDistancePx = 0.0;
};

/// The finders' values for a pixel scale: glint runs of 0.3 to 2.0 mm, gaps of 0.3 to 4.0 mm, pupils of
/// `smallestPupilMm` to `largestPupilMm` across, cut-outs of half the tracking window. Lengths are truncated
/// to whole pixels; a scale that is not a positive number, or one whose lengths do not fit, gives zero
/// lengths, with which the finders find nothing.
GlintFinderScale MakeGlintFinderScale(double pixelsPerMmX, double pixelsPerMmY, double trackingWidthMm = 30.0,
                                      double trackingHeightMm = 30.0, double meanEyeDistanceMm = 62.5,
                                      double smallestPupilMm = 1.0, double largestPupilMm = 8.0);

/// An 8-bit grey image, rows stored one after the other at `width` bytes. Not owned.
struct GrayImageView
{
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

/// A rectangle of the image, in image pixels.
struct SearchRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// What a finder found, in image pixels; the radii in millimetres of x and of y.
struct GlintFirstResult
{
    double firstGlintX = 0.0; ///< the left glint of the pair
    double firstGlintY = 0.0;
    double secondGlintX = 0.0;
    double secondGlintY = 0.0;
    double pupilX = 0.0;
    double pupilY = 0.0;
    double radius = 0.0;       ///< the fitted radius in millimetres of x
    double secondRadius = 0.0; ///< the fitted radius in millimetres of y
    bool thresholdFound = false;
    int32_t pupilThreshold = 0; ///< grey level of the chosen pair's pupil; valid when thresholdFound
};

/// Finds the eye in `rect` (cut to the image) with the mask-edge pupil fit. Returns true when a glint pair
/// was found and its pupil fitted, and fills `result`; on false `result` is untouched. With `medianFilter`
/// the pupil's mask is drawn from a 3 x 3 median of the image; its threshold always comes from the raw pixels.
bool ScanGlintPairs(const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& rect,
                    bool medianFilter, GlintFirstResult& result);

/// The same with the circle-voting pupil fit over radii of 1 mm to 6 mm.
bool ScanGlintPairsHough(const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& rect,
                         bool medianFilter, GlintFirstResult& result);
} // namespace VDNB2
