/*
 * Checks the settings tables, whose rows pair a key text with a pointer to a field.
 * SettingsTableApply parses container texts into the fields, and SettingsTableExport writes field
 * values over the texts of keys that the container already holds. A table works on the record it
 * was built from, so the tests build one per record and keep that record alive while the table is
 * used. The device tests go through the table row by row, because a wrong pointer would put a
 * value into another setting.
 */
#include "settings/DeviceSettingsTable.h"
#include "settings/SystemSettings.h"
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace VDNB2
{
namespace
{
// Keys absent from the container leave their fields alone. What a text that fails to convert does
// depends on the field: "maybe" leaves the bool as it was, while "letters" turns the float and the
// signed count into zero.
TEST(SystemSettingsTable, FillsOnlyTheKeysPresentAndKeepsFieldsWhoseValueDoesNotConvert)
{
    SettingsContainer container;
    container.SetString("SystemLogMaxFileSize", "2048");
    container.SetString("SystemCalibrationMarginTop", "letters");
    container.SetString("SystemLogMaxFileCount", "letters");
    container.SetString("SystemLogEchoEnabled", "maybe");
    container.SetString("SystemLogFilePath", "C:\\logs\\nb %d.txt");
    SystemSettingsRecord record;
    SettingsTableApply(container, SystemSettingsTable(record));

    SystemSettingsRecord expected;
    expected.m_SystemLogMaxFileSize = 2048;
    expected.m_SystemCalibrationMarginTop = 0.0F; // a float takes the 0.0 that a failed number read leaves
    expected.m_SystemLogMaxFileCount = 0;         // a signed read of text without digits
    expected.m_SystemLogFilePath = "C:\\logs\\nb %d.txt";
    EXPECT_EQ(record, expected);
}

// Export never adds a key, so an empty container stays empty. For a key that is held the old text
// does not matter: "anything" and "" are both replaced by the value of the field.
TEST(SystemSettingsTable, ExportWritesOnlyTheKeysThatTheContainerHolds)
{
    SystemSettingsRecord record;
    SettingsContainer empty;
    SettingsTableExport(empty, SystemSettingsTable(record));
    EXPECT_TRUE(empty.GetEntries().empty());

    SettingsContainer chosen;
    chosen.SetString("SystemLogMaxFileCount", "anything");
    chosen.SetString("SystemCalibrationMarginLeft", "");
    chosen.SetString("SystemLogEchoEnabled", "");
    SettingsTableExport(chosen, SystemSettingsTable(record));
    const SettingsContainer::Entries expected{
        {"SystemCalibrationMarginLeft", "1"}, {"SystemLogEchoEnabled", "false"}, {"SystemLogMaxFileCount", "1"}};
    EXPECT_EQ(chosen.GetEntries(), expected);
}

// The skip mark works in one direction only. Applying leaves the field at 3 although the container
// says 9, and exporting then puts "3" over that "9".
TEST(SettingsTable, SkippedEntriesAreNotFilledButExported)
{
    int32_t field = 3;
    SettingsTable table{{"Key", &field}};
    table[0].m_skip = true;
    SettingsContainer container;
    container.SetString("Key", "9");
    SettingsTableApply(container, table);
    EXPECT_EQ(field, 3);
    SettingsTableExport(container, table);
    std::string text;
    container.GetStdString("Key", text);
    EXPECT_EQ(text, "3");
}

TEST(SettingsTable, EveryFieldTypeRoundTripsThroughAContainer)
{
    struct Fields
    {
        int8_t i8 = -8;
        int16_t i16 = -16;
        int32_t i32 = -32;
        int64_t i64 = -64;
        uint8_t u8 = 8;
        uint16_t u16 = 16;
        uint32_t u32 = 32;
        uint64_t u64 = 64;
        // This value and the 0.25 below are exact in binary, so plain equality can judge them
        // after the trip through text.
        float f = 0.5F;
        double d = 0.25;
        bool b = true;
        std::string s = "text";
        bool operator==(const Fields&) const = default;
    };
    const auto tableOf = [](Fields& r)
    {
        return SettingsTable{{"i8", &r.i8}, {"i16", &r.i16}, {"i32", &r.i32}, {"i64", &r.i64},
                             {"u8", &r.u8}, {"u16", &r.u16}, {"u32", &r.u32}, {"u64", &r.u64},
                             {"f", &r.f},   {"d", &r.d},     {"b", &r.b},     {"s", &r.s}};
    };
    Fields source;
    SettingsContainer container;
    for (const auto& entry : tableOf(source))
    {
        container.SetString(entry.m_key, "");
    }
    SettingsTableExport(container, tableOf(source));
    // Every field starts out different from the source, so a row that is not applied leaves a
    // visible difference.
    Fields target{0, 0, 0, 0, 0, 0, 0, 0, 0.0F, 0.0, false, ""};
    SettingsTableApply(container, tableOf(target));
    EXPECT_EQ(target, source);
}

// The 142 rows have 141 different keys, since DeviceImageProcessingEyesToUse has two rows, 29 and
// 30, one for each field it fills. Adding or moving rows ahead of them shifts these indexes.
TEST(DeviceSettingsTable, HoldsEveryKeyOnceExceptTheEyesToUseAndPointsIntoItsRecord)
{
    DeviceSettingsRecord record;
    const SettingsTable table = DeviceSettingsTable(record);
    ASSERT_EQ(table.size(), 142U);
    std::set<std::string> keys;
    for (const SettingsTableEntry& entry : table)
    {
        keys.insert(entry.m_key);
        EXPECT_FALSE(entry.m_skip) << entry.m_key;
        const auto* address = std::visit(
            [](auto field) -> const void*
            {
                // A row of this kind wraps its pointer, so the address comes out of m_field; in
                // the other kinds the value is the pointer itself.
                if constexpr (std::is_same_v<decltype(field), PassedOverField>)
                {
                    return field.m_field;
                }
                else
                {
                    return field;
                }
            },
            entry.m_field);
        const auto* begin = static_cast<const char*>(static_cast<const void*>(&record));
        const auto* at = static_cast<const char*>(address);
        // Compares byte addresses: a field has to start inside this record, so a row that points
        // into another object fails here.
        EXPECT_TRUE(at >= begin && at < begin + sizeof record) << entry.m_key;
    }
    EXPECT_EQ(keys.size(), 141U);
    EXPECT_EQ(std::string(table[29].m_key), "DeviceImageProcessingEyesToUse");
    EXPECT_EQ(std::string(table[30].m_key), "DeviceImageProcessingEyesToUse");
    EXPECT_EQ(std::string(table.front().m_key), "DeviceBandwidthPercentFull");
    EXPECT_EQ(std::string(table.back().m_key), "MemoryCondition");
}

/// A value text that differs from what a new record holds in a field of that type.
std::string OtherValueFor(const SettingsField& field)
{
    // Only the bool case looks at the current value; "other.raw" and "77" rely on no new record
    // starting with them.
    return std::visit(
        [](auto pointer) -> std::string
        {
            using Field = decltype(pointer);
            if constexpr (std::is_same_v<Field, bool*>)
            {
                return *pointer ? "false" : "true";
            }
            else if constexpr (std::is_same_v<Field, std::string*>)
            {
                return "other.raw";
            }
            else
            {
                return "77";
            }
        },
        field);
}

// Takes the rows one at a time: a container with just that key is applied to a new record, which
// must then differ from the reference unless the key is in the uncompared set.
TEST(DeviceSettingsTable, EachKeyAloneChangesItsOwnFieldAndOnlyComparedFieldsCount)
{
    // PupilProcSleepInterval is here for a different reason: equality counts that field, but
    // applying the table does not fill it, so the record stays equal to the reference.
    const std::set<std::string> uncompared = {"ImageProcPBXDir", "ImageProcPBYDir",       "Updated",
                                              "OpenDevice",      "PauseDevice",           "ClickSourceEnabled",
                                              "MemoryDataValid", "MemoryMarket",          "MemoryModel",
                                              "MemoryVersion",   "MemoryLensFocalLength", "MemoryLensFocus",
                                              "MemoryCondition", "PupilProcSleepInterval"};
    DeviceSettingsRecord reference;
    const SettingsTable referenceTable = DeviceSettingsTable(reference);
    // Collects the address behind each row. A set drops repeats, so fewer addresses than rows
    // means that two rows share a field.
    std::set<const void*> fields;
    for (std::size_t row = 0; row < referenceTable.size(); ++row)
    {
        const SettingsTableEntry& entry = referenceTable[row];
        fields.insert(std::visit(
            [](auto field) -> const void*
            {
                if constexpr (std::is_same_v<decltype(field), PassedOverField>)
                {
                    return field.m_field;
                }
                else
                {
                    return field;
                }
            },
            entry.m_field));

        SettingsContainer container;
        container.SetString(entry.m_key, OtherValueFor(entry.m_field).c_str());
        DeviceSettingsRecord record;
        SettingsTableApply(container, DeviceSettingsTable(record));
        // Rows are matched by key, so either eyes-to-use row fills both fields, and the counted
        // gaze-filter one makes the record differ both times.
        EXPECT_EQ(record == reference, uncompared.contains(entry.m_key)) << entry.m_key;
    }
    EXPECT_EQ(fields.size(), referenceTable.size()) << "two rows fill one field";
}

// Runs awkward texts through the table. "2x" gives 2, "abc" gives 0, and "-5" gives 0 for
// DeviceRoiSizePercentX. BandSizePercentX takes 0.0 from "wide", while DeviceExposure rejects the
// same word and keeps its -1.0.
TEST(DeviceSettingsTable, FillsTheRecordFromAContainerValueByValue)
{
    SettingsContainer container;
    container.SetString("DeviceImageProcessingEyesToUse", "1");
    container.SetString("PupilProcSleepInterval", "7");
    container.SetString("DeviceBinning", "2x");
    container.SetString("DeviceGainValue", "abc");
    container.SetString("DeviceFlipX", "TRUE");
    container.SetString("DeviceFlipY", " false");
    container.SetString("BandSizePercentX", "wide");
    container.SetString("DeviceExposure", "wide");
    container.SetString("DeviceRoiSizePercentX", "-5");
    container.SetString("devicebandwidthmode", "3");
    container.SetString("DevicePseudoFilePath", "C:\\eyes\\Left.raw");
    container.SetString("CRProcThreshold0", "99.5");
    container.SetString("MemoryModel", "12");
    container.SetString("PauseDevice", "true");

    DeviceSettingsRecord record;
    // Set before expected is copied from the record, so the "7" in the container would show up if
    // the table filled this field.
    record.m_imageProc.m_processing.m_pupilProc.m_PupilProcSleepInterval = 100;
    DeviceSettingsRecord expected = record;
    SettingsTableApply(container, DeviceSettingsTable(record));

    expected.m_gazeFilter.m_DeviceImageProcessingEyesToUse = 1;
    expected.m_imageProc.m_DeviceImageProcessingEyesToUse = 1;
    expected.m_camera.m_DeviceBinning = 2;
    expected.m_camera.m_DeviceGainValue = 0;
    expected.m_camera.m_DeviceFlipX = true;
    expected.m_imageProc.m_BandSizePercentX = 0.0F;
    expected.m_camera.m_DeviceRoiSizePercentX = 0;
    expected.m_camera.m_DevicePseudoFilePath = "C:\\eyes\\Left.raw";
    expected.m_imageProc.m_processing.m_crProc.m_CRProcThreshold0 = 99.5;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.m_camera.m_DeviceExposure, -1.0);
    EXPECT_TRUE(record.m_camera.m_DeviceFlipY) << "a bool with a blank before it does not convert";
    EXPECT_EQ(record.m_camera.m_DeviceBandwidthMode, 0) << "keys are case-sensitive";
    EXPECT_EQ(record.m_imageProc.m_processing.m_pupilProc.m_PupilProcSleepInterval, 100U);
    // The record comparison above skips this field and the two below, so their values are read
    // directly.
    EXPECT_EQ(record.m_imageProc.m_DeviceImageProcessingEyesToUse.m_value, 1);
    EXPECT_EQ(record.m_camera.m_MemoryModel.m_value, 12);
    EXPECT_TRUE(record.m_flags.m_PauseDevice.m_value);
}

TEST(DeviceSettingsTable, KeysThatChangeOnlyUncomparedFieldsLeaveTheRecordEqual)
{
    SettingsContainer container;
    for (const char* key : {"ImageProcPBXDir", "ImageProcPBYDir", "Updated", "OpenDevice", "PauseDevice",
                            "ClickSourceEnabled", "MemoryDataValid", "MemoryMarket", "MemoryModel", "MemoryVersion",
                            "MemoryLensFocalLength", "MemoryLensFocus", "MemoryCondition"})
    {
        container.SetString(key, std::string(key).starts_with("Memory") ? "7" : "1");
    }
    container.SetString("ClickSourceEnabled", "true");
    const DeviceSettingsRecord before;
    DeviceSettingsRecord after = before;
    SettingsTableApply(container, DeviceSettingsTable(after));
    // Shows that the texts did reach the fields; had nothing been written, the equality at the end
    // would hold trivially.
    EXPECT_EQ(after.m_imageProc.m_ImageProcPBXDir.m_value, 1);
    EXPECT_TRUE(after.m_flags.m_ClickSourceEnabled.m_value);
    EXPECT_EQ(after.m_camera.m_MemoryLensFocalLength.m_value, 7.0);
    EXPECT_EQ(after, before);
}
} // namespace
} // namespace VDNB2
