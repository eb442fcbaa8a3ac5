/*
 * Pins down how device settings records compare, how they merge and which values a device starts
 * with. A record has camera, flags, gaze-filter and image-processing parts, and the last of these
 * nests the eyeProc, pupilProc and crProc sections. A section's present mark steers assignment and
 * MergeFrom but has no say in equality. Values read through m_value here, such as MemoryModel and
 * PauseDevice, are ones that equality passes over, so they need checks of their own. The defaults
 * are checked both as exported texts and as plain fields.
 */
#include "settings/DeviceSettingsRecord.h"
#include "settings/DeviceSettingsTable.h"
#include "settings/SettingText.h"
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
// Under IEEE rules this value is unequal to itself, so a single field holding it makes a
// comparison that reads the field fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Change = std::function<void(DeviceSettingsRecord&)>;

// One change to a record and the results expected from both comparisons. operator== is the
// stricter one: in the rows below it differs from EqualsExceptFlags for two flags only, and no row
// expects equal without equalExceptFlags.
struct EqualityCase
{
    const char* name;
    // Has to set a value that a new record does not hold; otherwise a row that expects true would
    // pass without showing anything.
    Change change;
    bool equalExceptFlags;
    bool equal;
};

// Each row changes one field of a copy and compares it with the untouched record. The expected
// pairs form three groups: (true, true) for fields that neither comparison reads, (true, false)
// for the two flags that only operator== counts, and (false, false) for fields that both count.
TEST(DeviceSettingsRecord, EqualityCountsTheComparedFieldsOnly)
{
    // The eyes-to-use value exists twice and only the gaze-filter copy counts: setting that one to
    // 0 gives (false, false), setting the image copy gives (true, true). Fields without a settings
    // key count too, as the rows for m_optionWithoutKey2 and m_valueWithoutKey show.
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
        // The letter-case row sets "A.RAW" against this text; the two differ in nothing but case
        // and must still be unequal.
        base.m_camera.m_DevicePseudoFilePath = "a.raw";
        DeviceSettingsRecord changed = base;
        c.change(changed);
        EXPECT_EQ(changed.EqualsExceptFlags(base), c.equalExceptFlags) << c.name;
        EXPECT_EQ(changed == base, c.equal) << c.name;
    }
}

// Equality has no shortcut for an object compared with itself, so even record == record is false.
// Code that detects a change by comparing records would see one every time while such a value is
// held.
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
    // The section that does not hold the value still equals itself.
    EXPECT_TRUE(block.m_eyeProc == block.m_eyeProc);
}

// Plain fields are copied outright, even those that equality ignores, but a processing section is
// taken only if the source marks it present. With crProc unmarked the target keeps 2.0 although
// the source holds 5.0; once the mark is set, the same assignment brings 5.0 over.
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
    // Checked by value because the camera comparison above passes over MemoryModel and would
    // accept any number here.
    EXPECT_EQ(target.m_camera.m_MemoryModel.m_value, 4);
    EXPECT_TRUE(target.m_flags.m_PauseDevice.m_value);
    EXPECT_EQ(target.m_gazeFilter.m_fixedParameter1, 1000);
    EXPECT_EQ(target.m_imageProc.m_processing.m_eyeProc.m_EyeProcThreshold0, 1.0);
    EXPECT_EQ(target.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 2.0);

    source.m_imageProc.m_processing.m_crProc.m_present = true;
    target = source;
    EXPECT_EQ(target.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 5.0);
    EXPECT_TRUE(target.m_imageProc.m_processing.m_crProc.m_present.m_value);
    // The source never marks eyeProc, yet the target's mark is set: the merge sets it by itself,
    // as the mark of the whole block, and leaves the eyeProc values as they were.
    EXPECT_TRUE(target.m_imageProc.m_processing.m_eyeProc.m_present.m_value);

    // Copy construction takes the block whole.
    const DeviceSettingsRecord copy(source);
    EXPECT_EQ(copy.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0, 5.0);
}

// Only pupilProc is marked in the source, so its 0.75 arrives, while 10.0 and 20.0 are left behind
// and the target keeps 1.0 and 2.0.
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
    // Unlike eyeProc, a crProc that was not taken stays unmarked, so a later merge out of this
    // block would pass it over.
    EXPECT_FALSE(target.m_crProc.m_present.m_value);
    EXPECT_EQ(target.m_eyeProc.m_EyeProcIPDMax, 1.0);
    EXPECT_EQ(target.m_crProc.m_CRProcXDistRefMM, 2.0);

    ProcessingSettings self;
    self.m_crProc.m_present = true;
    self.m_crProc.m_CRProcMinSizeMM = 3.0;
    const ProcessingSettings before = self;
    self.MergeFrom(self);
    // Holds although the merge sets the eyeProc mark, since equality ignores the marks; the next
    // line checks that mark separately.
    EXPECT_EQ(self, before);
    EXPECT_TRUE(self.m_eyeProc.m_present.m_value);
}

// Compares the defaults with the text expected under each key. The values go out through
// DeviceSettingsTable and the container, so the link between key and field is tested along with
// the value.
TEST(ProcessingSettings, DeviceDefaultsAreTheValuesThatTheKeysOfADeviceStartWith)
{
    const struct
    {
        const char* key;
        const char* text;
    } defaults[] = {
        {"DeviceImageProcessingEyesToUse", "2"},
        {"ImageProcForceLargeSA", "false"},
        {"ImageProcGetFromFile", "false"},
        {"ImageProcListAll", "true"},
        {"ImageProcListSGY", "false"},
        {"ImageProcPBXDir", "-1"},
        {"ImageProcPBYDir", "-1"},
        {"ImageProcProcessGazePoint", "true"},
        {"ImageProcProcessOnceMore", "true"},
        {"ImageProcSkipFirstPupil", "false"},
        {"ImageProcUseAllRadii", "true"},
        {"ImageProcUseAllThresh", "false"},
        {"ImageProcVerifyBestFit", "true"},
        {"BandSizePercentX", "50.0"},
        {"BandSizePercentY", "25.0"},
        {"ImageProcVer", "0"},
        {"UseMedianFilter", "false"},
        {"DeviceImageProcessingEyeRadiusLeft", "0.76875744"},
        {"DeviceImageProcessingEyeRadiusRight", "0.76875744"},
        {"EyeProcForceLargeSA", "false"},
        {"EyeProcIDSumLengthMM", "60.0"},
        {"EyeProcIPDMax", "85.0"},
        {"EyeProcIPDMin", "40.0"},
        {"EyeProcManPupilThreshold", "50"},
        {"EyeProcMaxN_SM", "4.0"},
        {"EyeProcMaxPupilJumpMM", "15.0"},
        {"EyeProcMaxRCRadiiNum", "100"},
        {"EyeProcMaxTiltAngle", "0.7853981633973"},
        {"EyeProcNumAbsT", "8"},
        {"EyeProcThreshold0", "175.0"},
        {"CRProcContrast_Min", "1.6"},
        {"CRProcContrast_Weight", "1.0"},
        {"CRProcFillRatio_Min", "0.05"},
        {"CRProcFillRatio_Weight", "0.5"},
        {"CRProcMaxSizeMM", "1.0"},
        {"CRProcMaxSliceSizeMM", "1.5"},
        {"CRProcMaxVecGapMM", "1.0"},
        {"CRProcMinSizeMM", "0.5"},
        {"CRProcMinSliceSizeMM", "0.1"},
        {"CRProcQFactorMM", "0.2"},
        {"CRProcSAXOffsetMM", "1.0"},
        {"CRProcSGXYOffset_MaxMM", "1.0"},
        {"CRProcSGXYOffset_Weight", "0.5"},
        {"CRProcThreshold0", "175.0"},
        {"CRProcXDist_MaxMM", "5.0"},
        {"CRProcXDist_MinMM", "0.5"},
        {"CRProcXDist_Weight", "1.0"},
        {"CRProcXDistRefMM", "3.0"},
        {"CRProcXDPrSASizeXMM", "9.0"},
        {"CRProcXDPrSASizeYMM", "6.0"},
        {"CRProcYDist_MaxMM", "1.0"},
        {"CRProcYDist_Weight", "1.0"},
        {"CRProcYDPrSASizeXMM", "3.0"},
        {"CRProcYDPrSASizeYMM", "3.0"},
        {"CRProcYOffset_Weight", "1.0"},
        {"PupilProcCorrelateEdges", "true"},
        {"PupilProcFillRatio_Min", "0.25"},
        {"PupilProcFillRatio_Weight", "1.0"},
        {"PupilProcForceLargeSA", "false"},
        {"PupilProcGapSizeMM", "0.4"},
        {"PupilProcManPupilThreshold", "80"},
        {"PupilProcMaxAbsT", "80.0"},
        {"PupilProcMaxNSVec", "3"},
        {"PupilProcMaxProcessTime", "50.0"},
        {"PupilProcMaxPupilValue", "100"},
        {"PupilProcMaxSliceSizeMM", "12.0"},
        {"PupilProcMaxVecGapMM", "3.0"},
        {"PupilProcMinAbsT", "20.0"},
        {"PupilProcMinEdgeDistMM", "0.8"},
        {"PupilProcMinIrisValue", "40"},
        {"PupilProcMinScore", "0.1"},
        {"PupilProcMinSliceSizeMM", "1.0"},
        {"PupilProcProcRadials", "false"},
        {"PupilProcQFactorMM", "0.3"},
        {"PupilProcRadiusDiff_MaxMM", "0.5"},
        {"PupilProcRadiusDiff_Weight", "1.0"},
        {"PupilProcRAIncDeg", "45.0"},
        {"PupilProcRCFillRatio_Min", "0.5"},
        {"PupilProcRCFillRatio_Weight", "1.0"},
        {"PupilProcRCMaxGap_Weight", "1.0"},
        {"PupilProcRCNumRA", "5"},
        {"PupilProcRCNumYS", "11"},
        {"PupilProcRCSGCDist_MaxMM", "0.7"},
        {"PupilProcRCSGCDist_Weight", "1.0"},
        {"PupilProcRCYSInc", "0.04"},
        {"PupilProcRefSizeMM", "6.0"},
        {"PupilProcRelThreshold", "70"},
        {"PupilProcRQFactorMM", "0.3"},
        {"PupilProcSBlockSizeMM", "0.3"},
        {"PupilProcSGCDist_MaxMM", "2.0"},
        {"PupilProcSGCDist_Weight", "1.0"},
        {"PupilProcSliceContrast_Min", "1.7"},
        {"PupilProcSlopeSpanAngle", "30.0"},
        {"PupilProcThreshold0", "175.0"},
        {"PupilProcVectorIncX", "1"},
        {"PupilProcVectorIncY", "1"},
        {"DeviceGazePointFilterMode", "5"},
        {"DeviceGazePointFilterValue", "100"},
        {"DeviceGazePointFilterValue2", "0"},
    };
    DeviceSettingsRecord record;
    // Every section of these defaults is marked present, so even an assignment that merges section
    // by section takes all of them.
    record.m_imageProc = ImageProcDeviceDefaults();
    record.m_gazeFilter = GazeFilterDeviceDefaults();
    SettingsContainer container;
    for (const auto& d : defaults)
    {
        // Export fills in only the keys that the container already holds, so each key is put there
        // first with an empty text; without this step the lookup below would find nothing.
        container.SetString(d.key, "");
    }
    SettingsTableExport(container, DeviceSettingsTable(record));
    for (const auto& d : defaults)
    {
        std::string exported;
        ASSERT_TRUE(container.GetStdString(d.key, exported));
        const std::string expected = d.text;
        // Booleans are compared as text but numbers by value, since the spelling of a number may
        // vary: "50.0" and "50" are the same setting.
        if (expected == "true" || expected == "false")
        {
            EXPECT_EQ(exported, expected) << d.key;
        }
        else
        {
            EXPECT_EQ(ParseDouble(exported), ParseDouble(expected)) << d.key << " = " << exported;
        }
    }
}

// Reads the fields directly, which also reaches what the key list above leaves out: the two values
// without a key, PupilProcSleepInterval, the two fixed parameters and the present marks.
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
    // A newly made block differs from the device defaults, so creating one does not replace
    // calling the function.
    EXPECT_NE(defaults, ImageProcSettings{});

    const GazeFilterSettings gaze = GazeFilterDeviceDefaults();
    EXPECT_TRUE(gaze.m_present.m_value);
    EXPECT_EQ(gaze.m_fixedParameter1, 1000);
    EXPECT_EQ(gaze.m_fixedParameter2, 1000);
}
} // namespace
} // namespace VDNB2
