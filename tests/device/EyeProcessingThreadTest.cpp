// The processing thread runs the eye image processing on every file-camera frame with the device's settings.
#include "DeviceTestBench.h"

#include "device/DeviceCalls.h"
#include "device/DeviceSettingsApply.h"
#include "settings/SettingsContainer.h"
#include "support/EyeImage.h"
#include "support/faces/InfraredFace.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace VDNB2::test
{
namespace
{
constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 480;
constexpr float kPixelsPerCm = 70.0F;
/// Requests allowed until a face's eyes are found.
constexpr int kFramesToFind = 20;

class EyeProcessingThreadTest : public ::testing::Test
{
protected:
    EyeProcessingThreadTest() : m_device(m_bench.FileDevices(1).front())
    {
        m_face = WriteRaw("face.raw", true);
        m_blank = WriteRaw("blank.raw", false);
    }

    /// A face with two open eyes in front of the camera, or the same skin without a face.
    std::string WriteRaw(const std::string& name, bool withFace)
    {
        GreyImage image{kWidth, kHeight, std::vector<uint8_t>(std::size_t{kWidth} * kHeight, 140)};
        if (withFace)
        {
            const FaceCamera camera{.width = kWidth, .height = kHeight, .pixelsPerMm = kPixelsPerCm / 10.0};
            DrawFace(camera, FaceLook{}, FacePose{}, 1, image.pixels);
        }
        const std::vector<uint8_t> raw = MakeRawFile(image, kPixelsPerCm);
        const std::string path = m_images.File(name);
        EXPECT_TRUE(WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
        return path;
    }

    void Apply(std::initializer_list<std::pair<const char*, std::string>> entries)
    {
        ASSERT_TRUE(DeviceSettingsApply(m_bench.Registry(), m_device, &m_bench.Container(m_bench.Settings(entries))));
    }

    NBFrameRecord Frame()
    {
        NBFrameRecord frame{};
        EXPECT_EQ(GetDeviceFrame(m_bench.Api(), m_device, 2000, &frame), NB_OK);
        return frame;
    }

    /// Requests frames until the left eye is found; reports whether the right eye was found meanwhile.
    void ExpectLeftFoundAndRightNever()
    {
        bool left = false;
        for (int i = 0; i < kFramesToFind && !left; ++i)
        {
            const NBFrameRecord frame = Frame();
            left = frame.leftEye.found != 0;
            EXPECT_EQ(frame.rightEye.found, 0) << "only the left eye is to be used";
        }
        EXPECT_TRUE(left);
    }

    DeviceTestBench m_bench;
    TempFolder m_images;
    NBDeviceId m_device;
    std::string m_face;
    std::string m_blank;
};

TEST_F(EyeProcessingThreadTest, BothEyesOfAFaceAreFoundWithTheirDistances)
{
    Apply({{"DevicePseudoFilePath", m_face}});
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), m_device), NB_OK);
    NBFrameRecord frame{};
    for (int i = 0; i < kFramesToFind && !(frame.leftEye.found && frame.rightEye.found); ++i)
        frame = Frame();
    ASSERT_TRUE(frame.leftEye.found && frame.rightEye.found);
    // Facing the camera, the left eye lies at the larger x.
    EXPECT_GT(frame.leftEye.pupilX, frame.rightEye.pupilX);
    EXPECT_LT(frame.leftEye.glint1X, frame.leftEye.glint2X);
    EXPECT_NEAR(frame.leftEyeDistance, 60.0F, 3.0F);
    EXPECT_NEAR(frame.rightEyeDistance, 60.0F, 3.0F);
}

TEST_F(EyeProcessingThreadTest, ARestartedDeviceProcessesWithTheSettingsItWasGiven)
{
    Apply({{"DevicePseudoFilePath", m_face}, {"DeviceImageProcessingEyesToUse", "0"}});
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), m_device), NB_OK);
    ExpectLeftFoundAndRightNever();
    ASSERT_EQ(StopDeviceOrGroup(m_bench.Api(), m_device), NB_OK);

    // Nothing changed since the first run took the settings: the new thread must hand them on by itself.
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), m_device), NB_OK);
    ExpectLeftFoundAndRightNever();
}

TEST_F(EyeProcessingThreadTest, EyesThatAreNoLongerTrackedShowNoPupilFromAnEarlierFrame)
{
    Apply({{"DevicePseudoFilePath", m_face}});
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), m_device), NB_OK);
    bool both = false;
    for (int i = 0; i < kFramesToFind && !both; ++i)
    {
        const NBFrameRecord frame = Frame();
        both = frame.leftEye.found && frame.rightEye.found;
    }
    ASSERT_TRUE(both);

    Apply({{"DevicePseudoFilePath", m_blank}});
    // A few frames until both eyes count as lost, then every output frame has been reused at least once.
    for (int i = 0; i < 6; ++i)
        Frame();
    for (int i = 0; i < 3; ++i)
    {
        const NBFrameRecord frame = Frame();
        EXPECT_EQ(frame.leftEye.found, 0);
        EXPECT_EQ(frame.rightEye.found, 0);
        EXPECT_EQ(frame.leftEye.pupilX, 0.0F);
        EXPECT_EQ(frame.rightEye.pupilX, 0.0F);
        EXPECT_EQ(frame.leftEye.glint1X, 0.0F);
        EXPECT_EQ(frame.rightEye.glint1X, 0.0F);
    }
}

TEST_F(EyeProcessingThreadTest, WithImageProcessingDisabledNoEyeIsReported)
{
    Apply({{"DevicePseudoFilePath", m_face}, {"DeviceImageProcessingEnabled", "false"}});
    ASSERT_EQ(StartDeviceOrGroup(m_bench.Api(), m_device), NB_OK);
    for (int i = 0; i < 5; ++i)
    {
        const NBFrameRecord frame = Frame();
        EXPECT_EQ(frame.leftEye.found, 0);
        EXPECT_EQ(frame.rightEye.found, 0);
    }
    Apply({{"DeviceImageProcessingEnabled", "true"}});
    bool found = false;
    for (int i = 0; i < kFramesToFind && !found; ++i)
        found = Frame().leftEye.found != 0;
    EXPECT_TRUE(found);
}
} // namespace
} // namespace VDNB2::test
