/*
 * Runs the eye processor on small synthetic frames and checks the decisions it makes around the
 * actual detection. The cases cover where to search, which eye a pupil belongs to, when a lost eye
 * is given up and how far its position is predicted ahead. Bind has to come first in each test, as
 * it creates the frame and hands it to the processor. After that the tests write the processor's
 * state directly and call one step, so no earlier frames are needed to reach a situation.
 */
#include "imageproc/EyeProc.h"
#include "SmallImages.h"
#include <gtest/gtest.h>
#include <optional>

namespace VDNB2
{
namespace
{
class EyeProcRun : public ::testing::Test
{
protected:
    void Bind(int32_t width, int32_t height, double pixelsPerMm)
    {
        m_frame = MakeFrame(width, height, pixelsPerMm, 120);
        m_eye.SetFrame(m_frame.get());
        m_eye.UpdatePixelScale();
        m_eye.ResetForRun();
    }

    // The processor is given a plain pointer to this frame. Members are destroyed in reverse
    // order, so declaring the frame first keeps it alive longer than the processor.
    std::unique_ptr<CVdMetaImage> m_frame;
    CVdEyeProc m_eye;
};

TEST_F(EyeProcRun, GlintFirstSearchRectangleStaysInsideTheArea)
{
    Bind(200, 100, 2.0);
    // Across, a window is cut at the area's edges; down, it is shifted to keep its height. At 2
    // pixels per mm the window near the last position is 60 pixels, so centre 190 gives 160 to
    // 220, cut to 200. A region limits the window's size first: in the last row 150 to 200 leaves
    // 50 pixels, centred on 170 that is 145 to 195, and cutting at 150 leaves 45.
    const struct
    {
        int32_t mode;
        int32_t centreX;
        int32_t centreY;
        std::optional<RegionRect> region;
        int32_t left, top, width, height;
    } cases[] = {
        {kSearchNearLast, 100, 50, std::nullopt, 70, 20, 60, 60},
        {kSearchNearLast, 10, 10, std::nullopt, 0, 0, 40, 60},     // cut at the left, moved down at the top
        {kSearchNearLast, 190, 95, std::nullopt, 160, 40, 40, 60}, // cut at the right, moved up at the bottom
        {kSearchNearPredicted, 100, 50, std::nullopt, 45, 0, 110, 100},
        {kSearchNearMeanPartner, 100, 50, std::nullopt, 38, 0, 125, 100}, // (40 + 85) / 2 mm across
        {kSearchWithoutPosition, 100, 50, std::nullopt, 0, 0, 200, 100},
        {kSearchWithoutPosition, 0, 0, RegionRect{20, 10, 100, 50}, 20, 10, 30, 50},
        {kSearchWithoutPosition, 300, 200, RegionRect{20, 10, 100, 50}, 250, 10, 0, 50},
        {kSearchNearLast, 170, 90, RegionRect{150, 80, 400, 400}, 150, 80, 45, 20}, // region cut to the image
    };
    for (const auto& c : cases)
    {
        m_frame->m_regionRect = c.region ? std::make_unique<RegionRect>(*c.region) : nullptr;
        m_eye.m_searchMode = c.mode;
        m_eye.m_searchCentreX = c.centreX;
        m_eye.m_searchCentreY = c.centreY;
        // No expected value is -1, so an output that is never written shows up as a failure.
        int32_t left = -1, top = -1, width = -1, height = -1;
        m_eye.GlintFirstSearchRect(left, top, width, height);
        EXPECT_EQ(left, c.left) << "mode " << c.mode << " centre " << c.centreX << "," << c.centreY;
        EXPECT_EQ(top, c.top) << "mode " << c.mode << " centre " << c.centreX << "," << c.centreY;
        EXPECT_EQ(width, c.width) << "mode " << c.mode << " centre " << c.centreX << "," << c.centreY;
        EXPECT_EQ(height, c.height) << "mode " << c.mode << " centre " << c.centreX << "," << c.centreY;
    }
}

TEST_F(EyeProcRun, SideStripsCompareTheMeanGreyOneEyeDistanceAway)
{
    Bind(200, 100, 1.0); // strips 62.5 pixels to either side, 60 rows long
    // Paints a full column, so the result does not depend on which rows the strip covers. Painted
    // columns stay for the later steps.
    const auto column = [this](int32_t x, uint8_t grey)
    {
        for (int32_t y = 0; y < m_frame->m_height; ++y)
            SetPixel(*m_frame, x, y, grey);
    };
    EXPECT_EQ(m_eye.SideFromStrips(100.0, 50.0), kLeftEye); // equal strips
    // For a pupil at 100 the strips fall on columns 162 and 37. The brighter right strip gives the
    // right eye, until column 37 is painted brighter still with 250 against 200.
    column(162, 200);
    EXPECT_EQ(m_eye.SideFromStrips(100.0, 50.0), kRightEye);
    column(37, 250);
    EXPECT_EQ(m_eye.SideFromStrips(100.0, 50.0), kLeftEye);
    column(199, 255); // the outer strip of a pupil near the right edge lies on the last column
    EXPECT_EQ(m_eye.SideFromStrips(180.0, 50.0), kRightEye);
}

TEST_F(EyeProcRun, ReplayedFramesLoseAnEyeAfterSixtyMillisecondsOfFrameTime)
{
    Bind(80, 60, 2.0);
    m_eye.m_firstRun = false;
    // One gap on either side of the 60 ms limit. Time is taken from the frame's stamps, which the
    // test sets itself, so the speed of the run does not matter.
    for (const double gap : {33.3, 66.7})
    {
        m_eye.m_state = kEyeFound;
        m_eye.m_lastFoundTime = 1000.0;
        m_frame->m_timeStamp = 1000.0 + gap;
        m_frame->m_secondTimeStamp = 1000.0 + gap;
        m_eye.ProcessFrameGlintFirst(3, false); // a version that never finds an eye
        if (gap < 60.0)
        {
            // Within the limit the eye is merely lost and its record carries the frame time; past
            // it the time drops to 0.
            EXPECT_EQ(m_eye.m_state, kEyeLost);
            EXPECT_EQ(m_eye.m_pupil.time, 1000.0 + gap);
        }
        else
        {
            EXPECT_EQ(m_eye.m_state, kEyeNotTracked);
            EXPECT_EQ(m_eye.m_pupil.time, 0.0);
        }
        EXPECT_EQ(m_eye.m_pupil.radius, CVdEyeProc::kFailedRadius);
    }
}

TEST_F(EyeProcRun, PredictedOffsetIsLimitedToTheLargestJumpAndKeptWhenOld)
{
    Bind(80, 60, 2.0); // largest jump 15 mm = 30 pixels
    m_eye.m_firstRun = false;
    // Velocities are in pixels per millisecond. In the first row 50 ms * 10 gives 500 pixels,
    // limited to 30; in the second 50 * 0.1 and 50 * 0.2 give 5 and 10.
    const struct
    {
        double recordTime, frameTime, velocityX, velocityY, offsetX, offsetY;
    } cases[] = {
        {1000.0, 1050.0, 10.0, -10.0, 30.0, -30.0}, // limited
        {1000.0, 1050.0, 0.1, 0.2, 5.0, 10.0},
        {1000.0, 1300.0, 0.1, 0.2, 7.0, 8.0}, // 300 ms old: the last offset stays
        {1000.0, 0.0, 0.1, 0.2, 0.0, 0.0},    // no frame time
        {0.0, 1050.0, 0.1, 0.2, 0.0, 0.0},    // the eye was lost
    };
    for (const auto& c : cases)
    {
        m_eye.m_state = kEyeLost;
        // The last sighting equals the frame time, so no time has passed since then and the age of
        // the record alone varies.
        m_eye.m_lastFoundTime = c.frameTime;
        m_eye.m_pupil.time = c.recordTime;
        m_eye.m_pupil.velocityX = c.velocityX;
        m_eye.m_pupil.velocityY = c.velocityY;
        // 7 and 8 differ from the computed offsets and from 0, which tells a kept offset from a
        // new or cleared one.
        m_eye.m_pupil.predictedOffsetX = 7.0;
        m_eye.m_pupil.predictedOffsetY = 8.0;
        m_frame->m_timeStamp = c.frameTime;
        m_frame->m_secondTimeStamp = c.frameTime;
        m_eye.ProcessFrameGlintFirst(0, false);
        EXPECT_DOUBLE_EQ(m_eye.m_pupil.predictedOffsetX, c.offsetX) << c.frameTime << " " << c.velocityX;
        EXPECT_DOUBLE_EQ(m_eye.m_pupil.predictedOffsetY, c.offsetY) << c.frameTime << " " << c.velocityX;
    }
}
} // namespace
} // namespace VDNB2
