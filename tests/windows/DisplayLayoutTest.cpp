/*
 * Checks the geometry that fits a camera picture into a client area, zooms it, finds the image
 * pixel under the mouse and draws the eye marks. LayOutPicture turns the sizes and a DisplayView
 * into a picture rectangle, which ImagePixelAt, ZoomAbout and EyeMarkStrokes then take as input.
 * ZoomAbout changes only the view, so the picture has to be laid out again before it is used
 * further. A mirrored picture is a rectangle whose left is greater than its right, and the other
 * functions learn of the mirroring from that alone. Some tests compare with worked numbers, others
 * try many views against one rule.
 */
#include "windows/DisplayLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace VDNB2
{
namespace
{
struct LayoutCase
{
    const char* name;
    int32_t clientWidth;
    int32_t clientHeight;
    DisplayView view;
    bool mirrored;
    ClientRect picture;
    // The size without regard to mirroring. A mirrored rectangle spans one more than this: 639 -
    // (-2) = 641 for a width of 640.
    int32_t zoomedWidth;
    int32_t zoomedHeight;
    std::vector<ClientRect> margins;
};

constexpr uint32_t kImageWidth = 640;
constexpr uint32_t kImageHeight = 480;

DisplayView Zoomed(int32_t steps, double imageX, double imageY, double clientX, double clientY)
{
    return {steps, imageX, imageY, clientX, clientY};
}

TEST(DisplayLayout, PlacesThePictureAsWorkedOut)
{
    // The fitted scale is the smaller of the two ratios: 800 x 480 gives 1, which leaves (800 -
    // 640) / 2 = 80 on each side. A zoom step multiplies by 1.2, so 640 x 480 becomes 768 x 576.
    // Where the anchors would put the image's top left corner in the middle of the client, the
    // picture is pushed back until it covers the fitted one, so its left is 0 and not 320.
    const LayoutCase cases[] = {
        {"fills a client of its own shape", 640, 480, {}, true, {639, 0, -2, 480}, 640, 480, {}},
        {"is centred with black sides in a wide client",
         800,
         480,
         {},
         true,
         {719, 0, 78, 480},
         640,
         480,
         {{0, 0, 79, 480}, {720, 0, 800, 480}}},
        {"unmirrored, runs left to right",
         800,
         480,
         {},
         false,
         {80, 0, 720, 480},
         640,
         480,
         {{0, 0, 80, 480}, {720, 0, 800, 480}}},
        {"is centred with black bands in a tall client",
         640,
         600,
         {},
         true,
         {639, 60, -2, 540},
         640,
         480,
         {{0, 0, 640, 60}, {0, 540, 640, 600}}},
        {"zoomed a step about the centre",
         640,
         480,
         Zoomed(1, 0.5, 0.5, 0.5, 0.5),
         true,
         {704, -48, -65, 528},
         768,
         576,
         {}},
        {"zoomed about the top left corner", 640, 480, Zoomed(1, 0, 0, 0, 0), false, {0, 0, 768, 576}, 768, 576, {}},
        {"never uncovers the fitted picture",
         640,
         480,
         Zoomed(1, 0, 0, 0.5, 0.5),
         false,
         {0, 0, 768, 576},
         768,
         576,
         {}},
        {"mirrored, never uncovers the fitted picture",
         640,
         480,
         Zoomed(1, 0, 0, 0.5, 0.5),
         true,
         {639, 0, -130, 576},
         768,
         576,
         {}},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PictureLayout layout =
            LayOutPicture(c.clientWidth, c.clientHeight, kImageWidth, kImageHeight, c.view, c.mirrored);
        EXPECT_EQ(layout.picture, c.picture);
        EXPECT_EQ(layout.zoomedWidth, c.zoomedWidth);
        EXPECT_EQ(layout.zoomedHeight, c.zoomedHeight);
        EXPECT_EQ(layout.margins, c.margins);
    }
}

TEST(DisplayLayout, AnEmptyClientAreaGivesAnEmptyPicture)
{
    // One empty side is enough to make both zoomed sides 0, although the other still has 300
    // pixels.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 300}, std::pair{300, 0}})
    {
        const PictureLayout layout = LayOutPicture(width, height, kImageWidth, kImageHeight, {}, true);
        EXPECT_EQ(layout.zoomedWidth, 0);
        EXPECT_EQ(layout.zoomedHeight, 0);
        EXPECT_FALSE(layout.picture.HasArea());
    }
}

// Compares the sides through min and max because left and right are swapped in a mirrored
// rectangle. Top and bottom keep their order.
bool Covers(const ClientRect& outer, const ClientRect& inner)
{
    return std::min(outer.left, outer.right) <= std::min(inner.left, inner.right) &&
           std::max(outer.left, outer.right) >= std::max(inner.left, inner.right) && outer.top <= inner.top &&
           outer.bottom >= inner.bottom;
}

TEST(DisplayLayout, ZoomingInKeepsThePixelUnderTheMouse)
{
    constexpr int32_t kClientWidth = 900;
    constexpr int32_t kClientHeight = 500;
    for (const bool mirrored : {true, false})
    {
        // The fitted picture is 500 / 480 * 640, about 667 wide, and runs from about 117 to 783,
        // so all five points lie on it, the last two close to its edges.
        for (const ClientPoint mouse : {ClientPoint{450, 250}, ClientPoint{200, 100}, ClientPoint{700, 400},
                                        ClientPoint{140, 20}, ClientPoint{760, 480}})
        {
            DisplayView view;
            ClientRect picture =
                LayOutPicture(kClientWidth, kClientHeight, kImageWidth, kImageHeight, view, mirrored).picture;
            // The steps add up in the same view, to 1, 3, 4 and 9, so an error that grew from zoom
            // to zoom would show.
            for (const int32_t steps : {1, 2, 1, 5})
            {
                SCOPED_TRACE(testing::Message() << "mirrored " << mirrored << ", mouse " << mouse.x << "," << mouse.y
                                                << ", zoom steps " << view.zoomSteps << " + " << steps);
                const ClientPoint before = ImagePixelAt(picture, kImageWidth, kImageHeight, mouse);
                // ZoomAbout needs the picture as it is shown before the zoom, since it reads from
                // it which part of the image lies under the mouse. Only the layout after it gives
                // the new rectangle.
                ASSERT_TRUE(ZoomAbout(view, steps, picture, kClientWidth, kClientHeight, mouse));
                picture = LayOutPicture(kClientWidth, kClientHeight, kImageWidth, kImageHeight, view, mirrored).picture;
                const ClientPoint after = ImagePixelAt(picture, kImageWidth, kImageHeight, mouse);
                // One pixel either way is allowed for rounding to whole pixels.
                EXPECT_NEAR(after.x, before.x, 1);
                EXPECT_NEAR(after.y, before.y, 1);
            }
        }
    }
}

TEST(DisplayLayout, AZoomedPictureNeverUncoversTheFittedOne)
{
    constexpr int32_t kClientWidth = 700;
    constexpr int32_t kClientHeight = 650;
    for (const bool mirrored : {true, false})
    {
        // In this client the fitted picture is 700 x 525, with bands above and below. The rule is
        // about this rectangle and not the client, so a zoomed picture may still leave part of the
        // bands free.
        const ClientRect fitted =
            LayOutPicture(kClientWidth, kClientHeight, kImageWidth, kImageHeight, {}, mirrored).picture;
        for (const int32_t steps : {0, 1, 4})
            for (const double image : {0.0, 0.3, 1.0})
                for (const double client : {0.0, 0.5, 0.9, 1.0})
                {
                    // The vertical anchors run against the horizontal ones, so the sweep pulls the
                    // picture towards opposite corners too. With 0 steps the anchors must have no
                    // effect that uncovers anything.
                    const DisplayView view{steps, image, 1.0 - image, client, 1.0 - client};
                    const ClientRect picture =
                        LayOutPicture(kClientWidth, kClientHeight, kImageWidth, kImageHeight, view, mirrored).picture;
                    EXPECT_TRUE(Covers(picture, fitted))
                        << "mirrored " << mirrored << ", steps " << steps << ", anchors " << image << ", " << client;
                }
    }
}

TEST(DisplayLayout, TheWheelNeverZoomsBelowTheFittedSize)
{
    const ClientRect picture{639, 0, -2, 480};
    DisplayView view;
    // A refused zoom leaves the whole view as it was, the anchors at their default of 0.5
    // included.
    EXPECT_FALSE(ZoomAbout(view, -1, picture, 640, 480, {100, 100}));
    EXPECT_EQ(view.zoomSteps, 0);
    EXPECT_EQ(view.imageAnchorX, 0.5);
    EXPECT_EQ(view.clientAnchorX, 0.5);

    ASSERT_TRUE(ZoomAbout(view, 2, picture, 640, 480, {320, 120}));
    EXPECT_EQ(view.zoomSteps, 2);
    // The mouse's share of the way from left to right: (320 - 639) / (-2 - 639). Both differences
    // are negative in a mirrored picture, so the share comes out positive.
    EXPECT_DOUBLE_EQ(view.imageAnchorX, -319.0 / -641.0);
    EXPECT_DOUBLE_EQ(view.imageAnchorY, 0.25);
    EXPECT_DOUBLE_EQ(view.clientAnchorX, 0.5);
    EXPECT_DOUBLE_EQ(view.clientAnchorY, 0.25);
    // 2 - 3 would be below the fitted size. The request is refused and not shortened to the 2
    // steps that are left, while exactly -2 is accepted next.
    EXPECT_FALSE(ZoomAbout(view, -3, picture, 640, 480, {0, 0}));
    EXPECT_EQ(view.zoomSteps, 2);
    EXPECT_TRUE(ZoomAbout(view, -2, picture, 640, 480, {0, 0}));
    EXPECT_EQ(view.zoomSteps, 0);

    // With nothing shown there is no point to zoom about.
    EXPECT_FALSE(ZoomAbout(view, 1, ClientRect{5, 0, 5, 480}, 640, 480, {5, 5}));
    EXPECT_FALSE(ZoomAbout(view, 1, picture, 0, 0, {5, 5}));
    EXPECT_EQ(view.zoomSteps, 0);
}

NBEyeRecord Eye(bool trackerFlag)
{
    NBEyeRecord eye{};
    eye.found = 1;
    eye.trackerEyeFlag = trackerFlag ? 1 : 0;
    eye.pupilX = 100;
    eye.pupilY = 200;
    eye.glint1X = 90;
    eye.glint1Y = 205;
    eye.glint2X = 110;
    eye.glint2Y = 205;
    return eye;
}

TEST(DisplayLayout, MarksThePupilAndGlintsAtTheirMirroredPlaces)
{
    // The expected x follows from the 641 wide span: 639 - 100 * 641 / 640 = 538.8, rounded to
    // 539.
    const ClientRect picture{639, 0, -2, 480}; // 640 x 480 in a client of that size
    // The mark is 480 / 17 = 28 pixels; pupil (100, 200) shows at (539, 200), the glints at (549, 205) and
    // (529, 205), each with arms of 14 pixels.
    const std::vector<Stroke> glints = {
        {{549, 198}, {549, 212}}, {{542, 205}, {556, 205}}, {{529, 198}, {529, 212}}, {{522, 205}, {536, 205}}};
    // The tracker flag chooses the pupil's mark, upright when set and diagonal when not; the
    // glints are upright in both. The vectors are compared in order, so the pupil's strokes must
    // come first.
    std::vector<Stroke> plus = {{{539, 186}, {539, 214}}, {{525, 200}, {553, 200}}};
    plus.insert(plus.end(), glints.begin(), glints.end());
    std::vector<Stroke> diagonal = {{{525, 186}, {553, 214}}, {{525, 214}, {553, 186}}};
    diagonal.insert(diagonal.end(), glints.begin(), glints.end());

    EXPECT_EQ(EyeMarkStrokes(Eye(true), picture, kImageWidth, kImageHeight), plus);
    EXPECT_EQ(EyeMarkStrokes(Eye(false), picture, kImageWidth, kImageHeight), diagonal);
    NBEyeRecord lost = Eye(true);
    lost.found = 0;
    EXPECT_TRUE(EyeMarkStrokes(lost, picture, kImageWidth, kImageHeight).empty());
}

TEST(DisplayLayout, AWildEyePositionStaysInTheDrawableRange)
{
    NBEyeRecord eye = Eye(true);
    // NaN compares false with every limit, so it needs its own care, and converting a float that
    // does not fit an int32_t is undefined behaviour in C++. The positions must be limited before
    // they are converted.
    eye.pupilX = std::numeric_limits<float>::quiet_NaN();
    eye.pupilY = 1e30f;
    eye.glint1X = -std::numeric_limits<float>::infinity();
    for (const Stroke& stroke : EyeMarkStrokes(eye, {639, 0, -2, 480}, kImageWidth, kImageHeight))
        for (const ClientPoint point : {stroke.from, stroke.to})
        {
            EXPECT_LE(std::abs(point.x), 1 << 28);
            EXPECT_LE(std::abs(point.y), 1 << 28);
        }
}

TEST(DisplayLayout, TheMouseFindsTheUnmirroredImagePixel)
{
    const ClientRect picture{719, 0, 78, 480}; // 640 x 480, mirrored, in a client 800 wide
    EXPECT_EQ(ImagePixelAt(picture, kImageWidth, kImageHeight, {719, 0}), (ClientPoint{0, 0}));
    // The share is cut to a whole pixel: (719 - 619) * 640 / 641 = 99.8 gives 99. Left of the
    // image it is cut towards zero, so -30.95 gives -30 below.
    EXPECT_EQ(ImagePixelAt(picture, kImageWidth, kImageHeight, {619, 240}), (ClientPoint{99, 240}));
    EXPECT_EQ(ImagePixelAt(picture, kImageWidth, kImageHeight, {79, 479}), (ClientPoint{639, 479}));
    // Outside the picture the pixel is outside the image.
    EXPECT_EQ(ImagePixelAt(picture, kImageWidth, kImageHeight, {750, 10}), (ClientPoint{-30, 10}));
    EXPECT_EQ(ImagePixelAt(picture, kImageWidth, kImageHeight, {20, 500}), (ClientPoint{697, 500}));
    // A picture without width gives pixel 0, 0, as there is nothing to divide by.
    EXPECT_EQ(ImagePixelAt({5, 0, 5, 480}, kImageWidth, kImageHeight, {20, 20}), (ClientPoint{0, 0}));
}
} // namespace
} // namespace VDNB2
