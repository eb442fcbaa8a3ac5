/*
 * Drives the settings, geometry and gain code of the file camera and checks which setters run, in
 * what order and with what result. RecordingCamera notes the name of each overridden setter in a
 * list; those for gain, region and geometry then run the base version, so their effect can be read
 * back. ApplySettings works from the difference between the new and the cached settings, calls
 * setters for changes and copies values into the frame. The gain tests put a proposed gain into
 * the frame and read what AutoGain or ApplyResultGain makes of it.
 */
#include "camera/ProcThreadOutput.h"
#include "camera/PseudoCamera.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace VDNB2
{
namespace
{
/// A file camera that records which setters were called.
class RecordingCamera : public VDCamera_Pseudo
{
public:
    RecordingCamera() : VDCamera_Pseudo("Pseudo Camera", "1PCSN", "", 0) {}

    // Setters that only record do not reach the base class: a test sees the call, but the camera
    // itself does not change.
    bool SetBinning(int32_t) override { return Record("binning"); }
    bool SetExposure(double) override { return Record("exposure"); }
    bool SetGain(int32_t gain) override
    {
        Record("gain");
        return VDCamera_Pseudo::SetGain(gain);
    }
    bool SetRoiWidthPercent(uint32_t p) override
    {
        Record("roiX");
        return VDCamera_Pseudo::SetRoiWidthPercent(p);
    }
    bool SetRoiHeightPercent(uint32_t p) override
    {
        Record("roiY");
        return VDCamera_Pseudo::SetRoiHeightPercent(p);
    }
    bool UpdateGeometry() override
    {
        Record("geometry");
        return VDCamera_Pseudo::UpdateGeometry();
    }
    bool ApplyBandwidth(uint32_t) override { return Record("bandwidth"); }
    bool SetIRLightMode(int32_t) override { return Record("ir"); }
    void SetFlipX(bool) override { Record("flipX"); }
    void SetFlipY(bool) override { Record("flipY"); }

    const CameraSettings& Cached() const { return m_cachedSettings; }
    // Names in the order of the calls. Nothing clears the list, so a test that applies settings
    // twice sees both rounds together.
    std::vector<std::string> calls;

private:
    // Returns true so that an override can record its call and report success in one statement.
    bool Record(const char* what)
    {
        calls.emplace_back(what);
        return true;
    }
};

class CameraInterface : public testing::Test
{
protected:
    RecordingCamera camera;
    ProcThreadOutput frame{16, 8, true};
};

TEST_F(CameraInterface, ClearApplyFlagChangesNothing)
{
    CameraSettings s = camera.GetSettings();
    s.m_applyFlag = false;
    s.m_DeviceBinning = 4;
    s.m_DevicePseudoFilePath = "eye.raw";
    camera.ApplySettings(s, frame);
    EXPECT_TRUE(camera.calls.empty());
    // The cache must stay as it was too; otherwise a later call with the flag set would take the 4
    // for already applied.
    EXPECT_EQ(camera.GetSettings().m_DeviceBinning, 1);
    EXPECT_EQ(camera.FilePath(), "");
}

TEST_F(CameraInterface, SettingsEqualToTheCachedOnesCallNoSetter)
{
    camera.ApplySettings(camera.GetSettings(), frame);
    EXPECT_TRUE(camera.calls.empty());
}

TEST_F(CameraInterface, ChangesAreAppliedInOrderAndCopiedIntoTheFrame)
{
    CameraSettings s = camera.GetSettings();
    s.m_DeviceBinning = 2;
    s.m_DeviceExposure = 4.5;
    s.m_DevicePseudoFilePath = "eye.raw";
    s.m_DeviceFlipX = true;
    s.m_DeviceFlipY = true;
    s.m_DeviceBandwidthPercentFull = 80;
    s.m_DeviceRoiSizePercentX = 50;
    s.m_DeviceRoiSizePercentY = 50;
    s.m_DeviceDistance = 50.0;
    s.m_DeviceRoiMoveThresholdPercentX = 3.0;
    s.m_DeviceRoiMoveThresholdPercentY = 4.0;
    s.m_DeviceIRLightMode = 2;
    camera.ApplySettings(s, frame);
    // Both region setters come before the geometry, which is computed once for the two changes.
    // The gain is missing because it was not changed; the file path has no recorded setter and is
    // checked through FilePath.
    const std::vector<std::string> expected = {"binning", "exposure", "flipX",    "flipY", "bandwidth",
                                               "roiX",    "roiY",     "geometry", "ir"};
    EXPECT_EQ(camera.calls, expected);
    EXPECT_EQ(camera.FilePath(), "eye.raw");
    EXPECT_EQ(frame.m_binning, 2);
    EXPECT_EQ(frame.m_exposure, 4.5);
    EXPECT_TRUE(frame.m_verticalFlip);
    EXPECT_EQ(frame.m_roiMoveThresholdX, 3.0);
    EXPECT_EQ(frame.m_roiMoveThresholdY, 4.0);
    // Half of the 5000 x 2600 sensor.
    EXPECT_EQ(camera.RoiWidth(), 2500u);
    EXPECT_EQ(camera.RoiHeight(), 1300u);
    EXPECT_EQ(camera.GetSettings(), s);
}

TEST_F(CameraInterface, AValueThatIsNoNumberIsAppliedEveryTime)
{
    CameraSettings s = camera.GetSettings();
    // NaN is unequal even to itself, so the cached copy never matches and the second call sees a
    // change again.
    s.m_DeviceExposure = std::nan("");
    camera.ApplySettings(s, frame);
    camera.ApplySettings(s, frame);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"exposure", "exposure"}));
}

TEST_F(CameraInterface, GainValueCountsOnlyInManualGainMode)
{
    CameraSettings s = camera.GetSettings();
    s.m_DeviceGainValue = 55;
    camera.ApplySettings(s, frame);
    EXPECT_TRUE(camera.calls.empty());
    // The ignored 55 must not enter the cache. Since 30 still stands there, the same 55 counts as
    // a change once the mode is manual, and SetGain is called below.
    EXPECT_EQ(camera.GetSettings().m_DeviceGainValue, 30);

    s.m_DeviceGainMode = 1;
    camera.ApplySettings(s, frame);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"gain"}));
    EXPECT_EQ(camera.GetSettings().m_DeviceGainValue, 55);
    EXPECT_EQ(camera.Gain(), 55u);
    EXPECT_EQ(frame.m_gain, 55);
    EXPECT_EQ(frame.m_gainMode, 1);
}

TEST_F(CameraInterface, BandwidthModeZeroBringsTrackingPercentageFortyTwo)
{
    CameraSettings s = camera.GetSettings();
    s.m_DeviceBandwidthMode = 0;
    s.m_DeviceBandwidthPercentTracking = 42;
    camera.ApplySettings(s, frame);
    EXPECT_TRUE(camera.calls.empty());
    // The percentage reaches the cache without a call of ApplyBandwidth.
    EXPECT_EQ(camera.GetSettings().m_DeviceBandwidthPercentTracking, 42u);
    EXPECT_EQ(frame.m_bandwidthMode, 0);
}

TEST_F(CameraInterface, RoiPercentagesAreClampedToTheSensor)
{
    struct Case
    {
        uint32_t percent;
        uint32_t width;
        uint32_t height;
    };
    // Values above 100 count as 100, while 0 is kept and gives an empty region. For 33 percent,
    // 5000 * 33 / 100 is 1650 and 2600 * 33 / 100 is 858.
    for (const Case& c : {Case{150, 5000, 2600}, Case{0, 0, 0}, Case{30, 1500, 780}, Case{33, 1650, 858}})
    {
        camera.SetRoiWidthPercent(c.percent);
        camera.SetRoiHeightPercent(c.percent);
        EXPECT_EQ(camera.RoiWidth(), c.width) << c.percent;
        EXPECT_EQ(camera.RoiHeight(), c.height) << c.percent;
    }
}

TEST_F(CameraInterface, DefaultGeometryOfTheFileCamera)
{
    camera.UpdateGeometry();
    EXPECT_NEAR(camera.FieldWidthMm(), 703.125, 1e-9);
    // 5000 pixels over 703.125 mm are about 7.11 pixels per mm, the same in both directions.
    EXPECT_NEAR(camera.PixelsPerMmX(), 5000 / 703.125, 1e-9);
    EXPECT_NEAR(camera.PixelsPerMmY(), camera.PixelsPerMmX(), 1e-9);
    EXPECT_EQ(camera.ImageWidth(), 5000u);
    EXPECT_EQ(camera.ImageHeight(), 2600u);

    camera.FillFrameGeometry(frame);
    EXPECT_TRUE(frame.m_geometryValid);
    EXPECT_EQ(frame.m_geometryWidth, 5000);
    // The number comes from the leading digit of "1PCSN", given to the constructor. The model name
    // below is not the name given there.
    EXPECT_EQ(frame.m_serialNumber, 1u);
    EXPECT_EQ(frame.m_modelName, "VDPseudoCamera");
    EXPECT_EQ(frame.m_lensFocalLength, 1.6);
    EXPECT_EQ(frame.m_fovLensLength, 2.548);
    EXPECT_NEAR(frame.m_mmPerPixelX * frame.m_pixelsPerMmX, 1.0, 1e-12);
}

TEST_F(CameraInterface, AutoGainMovesAtMostOneStepPerCallTowardsTheProposal)
{
    frame.m_gain = 30;
    frame.m_proposedGain = 90;
    std::vector<int32_t> gains;
    for (int i = 0; i < 60; ++i)
    {
        camera.AutoGain(frame);
        gains.push_back(camera.GetSettings().m_DeviceGainValue);
    }
    // The first sample (31) leaves the 21-place ring after 21 calls; until then the average stays at 31.
    EXPECT_EQ(gains[0], 31);
    // Index i holds the gain after call i + 1, so index 20 is the 21st call, the first at which
    // the average moves.
    EXPECT_EQ(gains[19], 31);
    EXPECT_EQ(gains[20], 32);
    for (std::size_t i = 1; i < gains.size(); ++i)
    {
        EXPECT_GE(gains[i], gains[i - 1]);
        EXPECT_LE(gains[i], gains[i - 1] + 1);
    }
    // From 32 at index 20, the 39 remaining calls of at most one step each can reach no more than
    // 71.
    EXPECT_LT(gains.back(), 90);
    EXPECT_EQ(camera.Gain(), static_cast<uint32_t>(gains.back()));
}

// In manual mode the proposal of 10 has no effect, and the gain goes to 77 in one call, without
// the averaging of the automatic mode.
TEST_F(CameraInterface, AutoGainInManualModeTakesTheFrameGain)
{
    CameraSettings s = camera.GetSettings();
    s.m_DeviceGainMode = 1;
    camera.ApplySettings(s, frame);
    frame.m_gain = 77;
    frame.m_proposedGain = 10;
    camera.AutoGain(frame);
    EXPECT_EQ(camera.GetSettings().m_DeviceGainValue, 77);
    EXPECT_EQ(camera.Gain(), 77u);
}

TEST_F(CameraInterface, ResultGainTakesTheProposalAtOnceAndCallsSetGainOnlyOnAChange)
{
    frame.m_proposedGain = 90;
    camera.ApplyResultGain(frame);
    EXPECT_EQ(camera.Gain(), 90u);
    // The proposal now equals the gain in use, so this call must not add a second "gain" to the
    // list.
    camera.ApplyResultGain(frame);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"gain"}));
}

// Reading stops at the first character that is no digit, and a text without leading digits gives
// 0. A number too large for 32 bits stays at the largest value, 4294967295; wrapping round would
// turn 99999999999 into 1215752191.
TEST(SerialNumber, LeadingDigitsGiveTheNumber)
{
    EXPECT_EQ(SerialNumberValue("3PCSN"), 3u);
    EXPECT_EQ(SerialNumberValue("10PCSN"), 10u);
    EXPECT_EQ(SerialNumberValue("PCSN"), 0u);
    EXPECT_EQ(SerialNumberValue(""), 0u);
    EXPECT_EQ(SerialNumberValue("99999999999"), 4294967295u);
}
} // namespace
} // namespace VDNB2
