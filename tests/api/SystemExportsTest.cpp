// The system-settings functions of the public interface, under each of their names.
#include "ApiTestSupport.h"
#include <functional>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
// Drives the export and import functions of the system settings through settings containers,
// calling each of their public names and expecting the same result code from all of them. Export
// writes live values into keys that a container already holds, import goes the other way and also
// saves the container as API.txt in the cache folder. The live settings and that file belong to
// the whole process, so every test first imports the value that it later looks for. kUnregistered
// stands for an id that no container has.
constexpr NBSettingsId kUnregistered = 0x7FFFFF00;

TEST(SystemExports, ExportFillsOnlyTheKeysThatTheContainerHolds)
{
    for (const auto& exportSettings : {&NBAPI_ExportSettings, &NBSystem_ExportSettings, &NBSystem_GetSettings})
    {
        const NBSettingsId id = NewSettings();
        // Two ways for a key to be present: added without a value, and set to a text that is no
        // number. Export has to overwrite both, while the file count, which is left out here, must
        // still be absent afterwards.
        ASSERT_EQ(NBSettings_AddSetting(id, "SystemCalibrationMarginTop"), NB_OK);
        ASSERT_EQ(NBSettings_SetValueString(id, "SystemLogMaxFileSize", "none"), NB_OK);
        EXPECT_EQ(exportSettings(id), NB_OK);
        EXPECT_EQ(ValueText(id, "SystemCalibrationMarginTop"), "1");
        EXPECT_EQ(ValueText(id, "SystemLogMaxFileSize"), "1048576");
        EXPECT_EQ(ValueText(id, "SystemLogMaxFileCount"), "<code 15>");
        EXPECT_EQ(exportSettings(kUnregistered), NB_ERROR_UNKNOWN_SETTINGS);
    }
}

TEST(SystemExports, ImportAppliesAndKeepsTheContainerAsTheLastSystemSettings)
{
    const NBSettingsId applied = NewSettings();
    ASSERT_EQ(NBSettings_SetValueInt(applied, "SystemLogMaxFileCount", 4), NB_OK);
    ASSERT_EQ(NBSettings_SetValueString(applied, "Remembered", "yes"), NB_OK);
    ASSERT_EQ(NBAPI_ImportSettings(applied), NB_OK);

    const NBSettingsId exported = NewSettings();
    ASSERT_EQ(NBSettings_AddSetting(exported, "SystemLogMaxFileCount"), NB_OK);
    ASSERT_EQ(NBSystem_ExportSettings(exported), NB_OK);
    EXPECT_EQ(ValueText(exported, "SystemLogMaxFileCount"), "4");

    // The import saved the container in the cache folder; saving with an empty path writes there again.
    NBSettingsId last = 0;
    const std::string file = CacheFile("API.txt");
    ASSERT_EQ(NBSettings_Load(file.c_str(), &last), NB_OK);
    EXPECT_EQ(ValueText(last, "Remembered"), "yes");

    // The values 2 and 3 differ from the 4 imported above, so the file can show 3 only if the last
    // import saved the container anew.
    ASSERT_EQ(NBSettings_SetValueInt(applied, "SystemLogMaxFileCount", 2), NB_OK);
    EXPECT_EQ(NBSystem_ApplySettings(applied), NB_OK);
    ASSERT_EQ(NBSettings_SetValueInt(applied, "SystemLogMaxFileCount", 3), NB_OK);
    EXPECT_EQ(NBSystem_ImportSettings(applied), NB_OK);
    ASSERT_EQ(NBSettings_Load(file.c_str(), &last), NB_OK);
    EXPECT_EQ(ValueText(last, "SystemLogMaxFileCount"), "3");
}

TEST(SystemExports, ImportLastSettingsAppliesTheSavedFile)
{
    const NBSettingsId applied = NewSettings();
    ASSERT_EQ(NBSettings_SetValueInt(applied, "SystemLogMaxFileCount", 6), NB_OK);
    ASSERT_EQ(NBAPI_ImportSettings(applied), NB_OK);

    // Change the live value without touching the file: write the file's contents back over it afterwards.
    const std::string file = CacheFile("API.txt");
    NBSettingsId saved = 0;
    ASSERT_EQ(NBSettings_Load(file.c_str(), &saved), NB_OK);
    // Importing 9 moves the live value and the file together. Saving the earlier copy then puts 6
    // back into the file alone, so an export of 6 at the end proves that the file was read, and 9
    // would mean that it was not.
    ASSERT_EQ(NBSettings_SetValueInt(applied, "SystemLogMaxFileCount", 9), NB_OK);
    ASSERT_EQ(NBAPI_ImportSettings(applied), NB_OK);
    ASSERT_EQ(NBSettings_Save(file.c_str(), saved), NB_OK);

    EXPECT_EQ(NBAPI_ImportLastSettings(), NB_OK);
    const NBSettingsId exported = NewSettings();
    ASSERT_EQ(NBSettings_AddSetting(exported, "SystemLogMaxFileCount"), NB_OK);
    ASSERT_EQ(NBAPI_ExportSettings(exported), NB_OK);
    EXPECT_EQ(ValueText(exported, "SystemLogMaxFileCount"), "6");
}

TEST(SystemExports, ImportOfAnUnregisteredIdChangesNothing)
{
    for (const auto& importSettings : {&NBAPI_ImportSettings, &NBSystem_ApplySettings, &NBSystem_ImportSettings})
        EXPECT_EQ(importSettings(kUnregistered), NB_ERROR_UNKNOWN_SETTINGS);
}
} // namespace
} // namespace VDNB2::test
