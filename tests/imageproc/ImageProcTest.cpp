// The two-eye pipeline's own decisions over a steady face: the frame distance, two eye processors on one eye,
// the eyes to use, the tracking point and the defaults it hands to a new device.
#include "support/faces/FacePipeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VDNB2::test
{
namespace
{
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kFramesToFind = 20;
/// Found rates count frames of the last two seconds of frame time; before the frame times reach that, every
/// side weighs nothing. Frames come 33.3 ms apart.
constexpr int kFramesForRates = 64;

class ImageProcTest : public ::testing::Test
{
protected:
    explicit ImageProcTest(int32_t eyesToUse = 2) : m_run(Settings(eyesToUse), kWidth, kHeight)
    {
        m_faces.SetDrift(false);
    }

    static ImageProcSettings Settings(int32_t eyesToUse)
    {
        ImageProcSettings settings = FaceSettings(0);
        settings.m_DeviceImageProcessingEyesToUse = eyesToUse;
        return settings;
    }

    /// Processes the same face again.
    void Again() { m_run.Process(m_run.Frame()); }

    /// Runs until both eyes are found and their found rates weigh.
    bool RunUntilBothFound()
    {
        m_run.Step(m_faces);
        for (int i = 0; i < kFramesForRates; ++i)
            Again();
        return m_run.Frame().m_leftEye.found && m_run.Frame().m_rightEye.found;
    }

    FaceCamera m_camera{.width = kWidth, .height = kHeight, .pixelsPerMm = 7.0};
    FacePipeline m_run;
    FaceSequence m_faces{m_camera, 5, GlintPlace::InPupil};
};

TEST_F(ImageProcTest, AnEyeWithoutDistanceEstimateStaysOutOfTheFrameDistance)
{
    ASSERT_TRUE(RunUntilBothFound());
    CVdMetaImage& frame = m_run.Frame();
    // The frame distance weighs the distances that the previous use of the frame left.
    frame.m_leftEye.distance = 0.0;
    frame.m_rightEye.distance = 57.0;
    Again();
    EXPECT_DOUBLE_EQ(frame.m_frameDistance, 57.0);
    EXPECT_TRUE(frame.m_trackingPoint) << "an eye without an estimate still counts for the tracking point";

    frame.m_leftEye.distance = 0.0;
    frame.m_rightEye.distance = 0.0;
    Again();
    EXPECT_DOUBLE_EQ(frame.m_frameDistance, 1000.0);

    frame.m_leftEye.distance = 60.0;
    frame.m_rightEye.distance = 1000.0;
    Again();
    EXPECT_DOUBLE_EQ(frame.m_frameDistance, 60.0);
    EXPECT_GT(frame.m_leftEye.distance, 50.0) << "estimated anew for the next frame";
}

TEST_F(ImageProcTest, TwoEyeProcessorsOnOneEyeLeaveItToTheOneThatHeldIt)
{
    ASSERT_TRUE(RunUntilBothFound());
    CVdImageProc& pipeline = m_run.Pipeline();
    CVdEyeProc& a = pipeline.EyeA();
    CVdEyeProc& b = pipeline.EyeB();
    const int32_t sideB = b.m_side;
    // Eye B is made to search where eye A's pupil is.
    b.m_pupil.x = a.m_pupil.x;
    b.m_pupil.y = a.m_pupil.y;
    b.m_previousPupil = b.m_pupil;
    Again();
    EXPECT_EQ(a.m_state, kEyeFound);
    EXPECT_EQ(b.m_state, kEyeNotTracked);
    const EyeResultData& blockB = sideB == kLeftEye ? m_run.Frame().m_leftEye : m_run.Frame().m_rightEye;
    EXPECT_FALSE(blockB.found);
    // The lone eye finds its partner again.
    for (int i = 0; i < kFramesToFind && !(m_run.Frame().m_leftEye.found && m_run.Frame().m_rightEye.found); ++i)
        Again();
    EXPECT_TRUE(m_run.Frame().m_leftEye.found && m_run.Frame().m_rightEye.found);
}

TEST_F(ImageProcTest, TheTrackingPointLiesBetweenTwoReliableEyes)
{
    ASSERT_TRUE(RunUntilBothFound());
    for (int i = 0; i < 5; ++i)
        Again();
    const CVdMetaImage& frame = m_run.Frame();
    ASSERT_TRUE(frame.m_trackingPoint);
    EXPECT_NEAR(frame.m_trackingPoint->x, (frame.m_leftEye.pupilX + frame.m_rightEye.pupilX) / 2.0, 1.0);
    EXPECT_NEAR(frame.m_trackingPoint->y, (frame.m_leftEye.pupilY + frame.m_rightEye.pupilY) / 2.0, 1.0);
    EXPECT_TRUE(frame.m_processed);
    EXPECT_EQ(frame.m_processingTime, frame.m_timeStamp);
}

class LeftEyeOnlyTest : public ImageProcTest
{
protected:
    LeftEyeOnlyTest() : ImageProcTest(0) {}
};

TEST_F(LeftEyeOnlyTest, OnlyTheLeftBlockIsEverWritten)
{
    bool left = false;
    m_run.Step(m_faces);
    for (int i = 0; i < kFramesForRates; ++i)
    {
        left = left || m_run.Frame().m_leftEye.found;
        EXPECT_FALSE(m_run.Frame().m_rightEye.found);
        EXPECT_EQ(m_run.Frame().m_rightEye.state, kEyeNotTracked);
        Again();
    }
    EXPECT_TRUE(left);
    ASSERT_TRUE(m_run.Frame().m_trackingPoint);
    EXPECT_NEAR(m_run.Frame().m_trackingPoint->x, m_run.Frame().m_leftEye.pupilX, 1.0);
}

TEST(ImageProcDefaultsTest, ANewPipelineHandsBackTheDeviceDefaults)
{
    const CVdImageProc pipeline;
    const ImageProcSettings defaults = pipeline.GetSettings();
    EXPECT_TRUE(defaults.m_present);
    EXPECT_TRUE(defaults.m_processing.m_eyeProc.m_present);
    EXPECT_TRUE(defaults.m_processing.m_pupilProc.m_present);
    EXPECT_TRUE(defaults.m_processing.m_crProc.m_present);
    EXPECT_EQ(defaults, ImageProcDeviceDefaults());

    CVdImageProc changed;
    ImageProcSettings settings = defaults;
    settings.m_ImageProcVer = 2;
    settings.m_BandSizePercentX = 12.5F;
    settings.m_optionWithoutKey2 = false;
    settings.m_processing.m_eyeProc.m_EyeProcMaxTiltAngle = 0.5;
    ASSERT_TRUE(changed.SetSettings(settings));
    EXPECT_EQ(changed.GetSettings(), settings);

    settings.m_present = false;
    settings.m_ImageProcVer = 1;
    EXPECT_FALSE(changed.SetSettings(settings));
    EXPECT_EQ(changed.m_algorithmVersion, 2);
    // The shared limits go back to their defaults for the next device.
    CVdImageProc().SetSettings(defaults);
}
} // namespace
} // namespace VDNB2::test
