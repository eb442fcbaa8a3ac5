#include "windows/DisplayLayout.h"

#include <algorithm>
#include <cmath>

namespace VDNB2
{
namespace
{
/// Zoom added by each wheel step, as a share of the fitted size.
constexpr double kZoomPerStep = 0.2;
/// A mark is this many times smaller than the picture's height.
constexpr int32_t kMarkDivisor = 17;
/// The graphics system keeps coordinates well inside this range; a tracker's wild value stays inside it too.
constexpr double kCoordinateLimit = 1 << 27;

/// Truncates toward zero, as a cast would, but gives a defined answer for values no int can hold.
int32_t TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

struct Span
{
    int32_t start = 0; ///< left or top; for a mirrored span, the rightmost column
    int32_t end = 0;
};

/// A span of `size` centred in `extent`, mirrored or not.
Span Centred(int32_t extent, int32_t size, bool mirrored)
{
    if (!mirrored)
    {
        const int32_t start = (extent - size) / 2;
        return {start, start + size};
    }
    const int32_t start = extent - (extent - size) / 2 - 1;
    return {start, start - size - 1};
}

/// The shift that keeps the fitted span covered when the zoomed span is moved by `shift`.
int32_t KeepCovered(int32_t shift, Span zoomed, Span fitted, bool mirrored)
{
    const int32_t startGap = zoomed.start - shift - fitted.start;
    const int32_t endGap = zoomed.end - shift - fitted.end;
    if (mirrored ? startGap < 0 : startGap > 0)
        return shift + startGap;
    if (mirrored ? endGap > 0 : endGap < 0)
        return shift + endGap;
    return shift;
}
} // namespace

PictureLayout LayOutPicture(int32_t clientWidth, int32_t clientHeight, uint32_t imageWidth, uint32_t imageHeight,
                            const DisplayView& view, bool mirrored)
{
    const double cw = clientWidth;
    const double ch = clientHeight;
    const double iw = imageWidth;
    const double ih = imageHeight;
    const double fit = cw / ch > iw / ih ? ch / ih : cw / iw;
    const double zoom = (view.zoomSteps * kZoomPerStep + 1.0) * fit;

    PictureLayout layout;
    layout.zoomedWidth = TruncateToInt(iw * zoom);
    layout.zoomedHeight = TruncateToInt(ih * zoom);
    const Span zoomedX = Centred(clientWidth, layout.zoomedWidth, mirrored);
    const Span fittedX = Centred(clientWidth, TruncateToInt(iw * fit), mirrored);
    const Span zoomedY = Centred(clientHeight, layout.zoomedHeight, false);
    const Span fittedY = Centred(clientHeight, TruncateToInt(ih * fit), false);

    int32_t dx = TruncateToInt((zoomedX.end - zoomedX.start) * view.imageAnchorX) -
                 TruncateToInt(std::fabs(cw * view.clientAnchorX)) + zoomedX.start;
    int32_t dy = TruncateToInt(layout.zoomedHeight * view.imageAnchorY) -
                 TruncateToInt(std::fabs(ch * view.clientAnchorY)) + zoomedY.start;
    dx = KeepCovered(dx, zoomedX, fittedX, mirrored);
    dy = KeepCovered(dy, zoomedY, fittedY, false);

    const ClientRect picture{zoomedX.start - dx, zoomedY.start - dy, zoomedX.end - dx, zoomedY.end - dy};
    layout.picture = picture;

    const int32_t leftEdge = std::min(picture.left, picture.right + 1);
    const int32_t rightEdge = std::max(picture.left + 1, picture.right);
    if (leftEdge > 0)
        layout.margins.push_back({0, 0, leftEdge, clientHeight});
    if (rightEdge < clientWidth - 1)
        layout.margins.push_back({rightEdge, 0, clientWidth, clientHeight});
    if (picture.top > 0)
        layout.margins.push_back({0, 0, clientWidth, picture.top});
    if (picture.bottom < clientHeight - 1)
        layout.margins.push_back({0, picture.bottom, clientWidth, clientHeight});
    return layout;
}

ClientPoint MapToPicture(const ClientRect& picture, uint32_t imageWidth, uint32_t imageHeight, float x, float y)
{
    const float dw = static_cast<float>(picture.right - picture.left);
    const float dh = static_cast<float>(picture.bottom - picture.top);
    return {picture.left + TruncateToInt(dw * x / static_cast<float>(imageWidth)),
            picture.top + TruncateToInt(dh * y / static_cast<float>(imageHeight))};
}

std::vector<Stroke> EyeMarkStrokes(const NBEyeRecord& eye, const ClientRect& picture, uint32_t imageWidth,
                                   uint32_t imageHeight)
{
    std::vector<Stroke> strokes;
    if (eye.found == 0)
        return strokes;
    const int32_t size = (picture.bottom - picture.top) / kMarkDivisor;
    const int32_t half = size / 2;

    const ClientPoint pupil = MapToPicture(picture, imageWidth, imageHeight, eye.pupilX, eye.pupilY);
    const int32_t x0 = pupil.x - half;
    const int32_t y0 = pupil.y - half;
    if (eye.trackerEyeFlag != 0)
    {
        strokes.push_back({{pupil.x, y0}, {pupil.x, y0 + size}});
        strokes.push_back({{x0, pupil.y}, {x0 + size, pupil.y}});
    }
    else
    {
        strokes.push_back({{x0, y0}, {x0 + size, y0 + size}});
        strokes.push_back({{x0, y0 + size}, {x0 + size, y0}});
    }

    const int32_t arm = size / 2;
    const int32_t offset = arm / 2;
    for (const auto& [gx, gy] : {std::pair{eye.glint1X, eye.glint1Y}, std::pair{eye.glint2X, eye.glint2Y}})
    {
        const ClientPoint glint = MapToPicture(picture, imageWidth, imageHeight, gx, gy);
        strokes.push_back({{glint.x, glint.y - offset}, {glint.x, glint.y - offset + arm}});
        strokes.push_back({{glint.x - offset, glint.y}, {glint.x - offset + arm, glint.y}});
    }
    return strokes;
}

ClientPoint ImagePixelAt(const ClientRect& picture, uint32_t imageWidth, uint32_t imageHeight, ClientPoint mouse)
{
    if (!picture.HasArea())
        return {};
    const int64_t x = (int64_t{mouse.x} - picture.left) * imageWidth / (int64_t{picture.right} - picture.left);
    const int64_t y = (int64_t{mouse.y} - picture.top) * imageHeight / (int64_t{picture.bottom} - picture.top);
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

bool ZoomAbout(DisplayView& view, int32_t steps, const ClientRect& picture, int32_t clientWidth, int32_t clientHeight,
               ClientPoint mouse)
{
    if (view.zoomSteps + steps < 0 || !picture.HasArea() || clientWidth <= 0 || clientHeight <= 0)
        return false;
    view.imageAnchorX = static_cast<double>(mouse.x - picture.left) / (picture.right - picture.left);
    view.imageAnchorY = static_cast<double>(mouse.y - picture.top) / (picture.bottom - picture.top);
    view.clientAnchorX = static_cast<double>(mouse.x) / clientWidth;
    view.clientAnchorY = static_cast<double>(mouse.y) / clientHeight;
    view.zoomSteps += steps;
    return true;
}
} // namespace VDNB2
