#include "settings/DeviceSettingsRecord.h"
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Change = std::function<void(DeviceSettingsRecord&)>;

struct EqualityCase
{
    const char* name;
    Change change;
    bool equalExceptFlags;
    bool equal;
};

TEST(DeviceSettingsRecord, EqualityCountsTheComparedFieldsOnly)
{
    const EqualityCase cases[] = {
        {"MemoryModel", [](auto& r) { r.m_camera.m_MemoryModel = 3; }, true, true},
        {"apply flag", [](auto& r) { r.m_camera.m_applyFlag = true; }, true, true},
        {"LoadCalibrateEnabled", [](auto& r) { r.m_flags.m_LoadCalibrateEnabled = true; }, true, false},
        {"DeviceImageProcessingEnabled", [](auto& r) { r.m_flags.m_DeviceImageProcessingEnabled = false; }, true,
         false},
        {"PauseDevice", [](auto& r) { r.m_flags.m_PauseDevice = true; }, true, true},
        {"path letter case", [](auto& r) { r.m_camera.m_DevicePseudoFilePath = "A.RAW"; }, false, false},
        {"DeviceExposure", [](auto& r) { r.m_camera.m_DeviceExposure = 8.0; }, false, false},
        {"DeviceDownsampleScaleFactor", [](auto& r) { r.m_camera.m_DeviceDownsampleScaleFactor = 2.0F; }, false, false},
        {"second fixed parameter", [](auto& r) { r.m_gazeFilter.m_fixedParameter2 = 1000; }, false, false},
        {"gaze-filter present flag", [](auto& r) { r.m_gazeFilter.m_present = true; }, true, true},
        {"gaze-filter eyes to use", [](auto& r) { r.m_gazeFilter.m_DeviceImageProcessingEyesToUse = 0; }, false, false},
        {"image eyes to use", [](auto& r) { r.m_imageProc.m_DeviceImageProcessingEyesToUse = 0; }, true, true},
        {"ImageProcPBXDir", [](auto& r) { r.m_imageProc.m_ImageProcPBXDir = 1; }, true, true},
        {"second option without key", [](auto& r) { r.m_imageProc.m_optionWithoutKey2 = true; }, false, false},
        {"EyeProcIPDMin", [](auto& r) { r.m_imageProc.m_processing.m_eyeProc.m_EyeProcIPDMin = 1.0; }, false, false},
        {"pupil value without key", [](auto& r) { r.m_imageProc.m_processing.m_pupilProc.m_valueWithoutKey = 0.5; },
         false, false},
        {"PupilProcSleepInterval",
         [](auto& r) { r.m_imageProc.m_processing.m_pupilProc.m_PupilProcSleepInterval = 100; }, false, false},
        {"CRProcThreshold0", [](auto& r) { r.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0 = 175.0; }, false,
         false},
        {"section present flags", [](auto& r) { r.m_imageProc.m_processing.m_crProc.m_present = true; }, true, true},
    };
    for (const auto& c : cases)
    {
        DeviceSettingsRecord base;
        base.m_camera.m_DevicePseudoFilePath = "a.raw";
        DeviceSettingsRecord changed = base;
        c.change(changed);
        EXPECT_EQ(changed.EqualsExceptFlags(base), c.equalExceptFlags) << c.name;
        EXPECT_EQ(changed == base, c.equal) << c.name;
    }
}

TEST(DeviceSettingsRecord, AValueThatIsNotANumberIsUnequalToEverythingItselfIncluded)
{
    DeviceSettingsRecord record;
    record.m_camera.m_DeviceExposure = kNaN;
    const DeviceSettingsRecord copy = record;
    EXPECT_FALSE(record == copy);
    EXPECT_FALSE(record == record);
    EXPECT_FALSE(record.EqualsExceptFlags(record));

    ProcessingSettings block;
    block.m_crProc.m_CRProcQFactorMM = kNaN;
    EXPECT_FALSE(block == block);
    EXPECT_TRUE(block.m_eyeProc == block.m_eyeProc);
}

TEST(DeviceSettingsRecord, AssignmentMergesOnlyThePresentProcessingSections)
{
    DeviceSettingsRecord target;
    target.m_imageProc.m_processing.m_eyeProc.m_EyeProcThreshold0 = 1.0;
    target.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0 = 2.0;
    DeviceSettingsRecord source;
    source.m_camera.m_DeviceExposure = 8.0;
    source.m_camera.m_DevicePseudoFilePath = "eye.raw";
    source.m_camera.m_MemoryModel = 4;
    source.m_flags.m_PauseDevice = true;
    source.m_gazeFilter.m_fixedParameter1 = 1000;
    source.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0 = 5.0; // section not present

    target = source;
    EXPECT_EQ(target.m_camera, source.m_camera);
    EXPECT_EQ(target.m_camera.m_MemoryModel.m_value, 4);
    EXPECT_TRUE(target.m_flags.m_PauseDevice.m_value);
    EXPECT_EQ(target.m_gazeFilter.m_fixedParameter1, 1000);
    EXPECT_EQ(target.m_imageProc.m_processing.m_eyeProc.m_EyeProcThreshold0, 1.0);
    EXPECT_EQ(target.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 2.0);

    source.m_imageProc.m_processing.m_crProc.m_present = true;
    target = source;
    EXPECT_EQ(target.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 5.0);
    EXPECT_TRUE(target.m_imageProc.m_processing.m_crProc.m_present.m_value);
    EXPECT_TRUE(target.m_imageProc.m_processing.m_eyeProc.m_present.m_value);

    // Copy construction takes the block whole.
    const DeviceSettingsRecord copy(source);
    EXPECT_EQ(copy.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 5.0);
}

TEST(ProcessingSettings, MergeTakesPresentSectionsAndMarksTheBlockPresent)
{
    ProcessingSettings target;
    target.m_eyeProc.m_EyeProcIPDMax = 1.0;
    target.m_crProc.m_CRProcXDistRefMM = 2.0;
    ProcessingSettings source;
    source.m_eyeProc.m_EyeProcIPDMax = 10.0;
    source.m_crProc.m_CRProcXDistRefMM = 20.0;
    source.m_pupilProc.m_present = true;
    source.m_pupilProc.m_PupilProcMinScore = 0.75;

    target.MergeFrom(source);
    EXPECT_EQ(target.m_pupilProc.m_PupilProcMinScore, 0.75);
    EXPECT_TRUE(target.m_pupilProc.m_present.m_value);
    EXPECT_TRUE(target.m_eyeProc.m_present.m_value);
    EXPECT_FALSE(target.m_crProc.m_present.m_value);
    EXPECT_EQ(target.m_eyeProc.m_EyeProcIPDMax, 1.0);
    EXPECT_EQ(target.m_crProc.m_CRProcXDistRefMM, 2.0);

    ProcessingSettings self;
    self.m_crProc.m_present = true;
    self.m_crProc.m_CRProcMinSizeMM = 3.0;
    const ProcessingSettings before = self;
    self.MergeFrom(self);
    EXPECT_EQ(self, before);
    EXPECT_TRUE(self.m_eyeProc.m_present.m_value);
}

TEST(ProcessingSettings, DeviceDefaultsHoldTheDetectorValuesWithEverySectionPresent)
{
    const ImageProcSettings defaults = ImageProcDeviceDefaults();
    EXPECT_TRUE(defaults.m_present.m_value);
    EXPECT_TRUE(defaults.m_processing.m_eyeProc.m_present.m_value);
    EXPECT_TRUE(defaults.m_processing.m_pupilProc.m_present.m_value);
    EXPECT_TRUE(defaults.m_processing.m_crProc.m_present.m_value);
    EXPECT_EQ(defaults.m_BandSizePercentX, 50.0F);
    EXPECT_EQ(defaults.m_ImageProcPBXDir.m_value, -1);
    EXPECT_TRUE(defaults.m_optionWithoutKey2);
    EXPECT_EQ(defaults.m_processing.m_pupilProc.m_PupilProcSleepInterval, 100U);
    EXPECT_EQ(defaults.m_processing.m_pupilProc.m_valueWithoutKey, 0.5);
    EXPECT_EQ(defaults.m_processing.m_crProc.m_CRProcXDPrSASizeXMM, 9.0);
    EXPECT_EQ(defaults.m_processing.m_eyeProc.m_EyeProcMaxTiltAngle, 0.7853981633973);
    EXPECT_NE(defaults, ImageProcSettings{});

    const GazeFilterSettings gaze = GazeFilterDeviceDefaults();
    EXPECT_TRUE(gaze.m_present.m_value);
    EXPECT_EQ(gaze.m_fixedParameter1, 1000);
    EXPECT_EQ(gaze.m_fixedParameter2, 1000);
}
} // namespace
} // namespace VDNB2
