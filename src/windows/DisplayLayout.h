#pragma once
// Where the display window draws its picture and marks: the picture fitted into the client area, zoomed about a
// point the user chose, mirrored left to right, with black margins around it; and the way back from a mouse
// position to a pixel of the image. Coordinates are client pixels, x to the right and y downward.
#include "nimbra2.h"

#include <cstdint>
#include <vector>

namespace VDNB2
{
/// A rectangle of the client area. The picture's rectangle is mirrored when `left` is greater than `right`.
struct ClientRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool HasArea() const { return right != left && bottom != top; }
    bool operator==(const ClientRect&) const = default;
};

struct ClientPoint
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ClientPoint&) const = default;
};

/// What the user has done to the picture with the wheel.
struct DisplayView
{
    int32_t zoomSteps = 0; ///< steps of 20 % above the fitted size
    /// The point of the picture, as fractions of its shown width and height, kept under the client anchor.
    double imageAnchorX = 0.5;
    double imageAnchorY = 0.5;
    /// A point of the client area, as fractions of its width and height.
    double clientAnchorX = 0.5;
    double clientAnchorY = 0.5;
};

struct PictureLayout
{
    ClientRect picture; ///< where the whole image goes
    int32_t zoomedWidth = 0;
    int32_t zoomedHeight = 0;
    std::vector<ClientRect> margins; ///< parts of the client area to paint black, as filled rectangles
};

/// Lays out an image of `imageWidth` x `imageHeight` (both above 0) in a client area of `clientWidth` x
/// `clientHeight`. The fitted picture keeps the image's aspect ratio; the zoomed picture is moved so that the
/// view's image anchor lies under its client anchor, but never so far that it uncovers part of the fitted one.
PictureLayout LayOutPicture(int32_t clientWidth, int32_t clientHeight, uint32_t imageWidth, uint32_t imageHeight,
                            const DisplayView& view, bool mirrored);

/// The client point where the image point (x, y) is shown.
ClientPoint MapToPicture(const ClientRect& picture, uint32_t imageWidth, uint32_t imageHeight, float x, float y);

/// A straight line, drawn from the first point up to, but not including, the second.
struct Stroke
{
    ClientPoint from;
    ClientPoint to;
    bool operator==(const Stroke&) const = default;
};

/// The lines that mark a found eye: a cross on the pupil, upright when the tracker flagged the eye and diagonal
/// otherwise, sized a 17th of the picture's height, and a small upright cross on each glint. None when the eye
/// was not found.
std::vector<Stroke> EyeMarkStrokes(const NBEyeRecord& eye, const ClientRect& picture, uint32_t imageWidth,
                                   uint32_t imageHeight);

/// The image pixel under a client point, in the image's own (unmirrored) coordinates; outside the image when the
/// point is outside the picture, and (0, 0) when the picture has no area.
ClientPoint ImagePixelAt(const ClientRect& picture, uint32_t imageWidth, uint32_t imageHeight, ClientPoint mouse);

/// Turns the wheel by `steps` with the mouse at `mouse`, so that the point under the mouse stays there. False,
/// with the view unchanged, when the zoom would drop below the fitted size or nothing is shown to zoom about.
bool ZoomAbout(DisplayView& view, int32_t steps, const ClientRect& picture, int32_t clientWidth, int32_t clientHeight,
               ClientPoint mouse);
} // namespace VDNB2
