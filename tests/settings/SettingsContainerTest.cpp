/*
 * Checks how SettingsContainer keeps values as text under normalized keys and converts them on
 * each get, and how the typed functions choose a conversion from a type code. Most tests set a
 * value in one form and get it in another, so that clamping, refusal and text form show up
 * separately. Output variables start with marker values, which reveals whether a get wrote to them
 * or left them alone. Return value and output are checked apart, since a get can succeed without
 * writing anything.
 */
#include "settings/SettingsContainer.h"
#include "settings/TypedSettingValue.h"
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace VDNB2
{
namespace
{
/// The text stored under a key, as a get of a string gives it.
std::string Stored(const SettingsContainer& container, const char* key)
{
    std::string text;
    // A non-fatal check, as fatal ones need a function returning void. An absent key therefore
    // records a failure and returns empty text.
    EXPECT_TRUE(container.GetStdString(key, text)) << key;
    return text;
}

// The text decides the result, not the type that was set. "300" becomes 127 as int8 and 255 as
// uint8, but fits the wider types. Unsigned gets accept neither sign nor leading blank, so "-1"
// and " 7" read as 0 there and still succeed.
TEST(SettingsContainer, IntegersAreClampedToTheWidthOfTheGet)
{
    // Each value text read through every integer get.
    const struct
    {
        const char* text;
        int8_t i8;
        int16_t i16;
        int32_t i32;
        int64_t i64;
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {
        {"-1", -1, -1, -1, -1, 0, 0, 0, 0},
        {"300", 127, 300, 300, 300, 255, 300, 300, 300},
        {"-300", -128, -300, -300, -300, 0, 0, 0, 0},
        {"18446744073709551615", 127, 32767, 2147483647, std::numeric_limits<int64_t>::max(), 255, 65535, 4294967295U,
         std::numeric_limits<uint64_t>::max()},
        {"99999999999999999999999", 127, 32767, 2147483647, std::numeric_limits<int64_t>::max(), 255, 65535,
         4294967295U, std::numeric_limits<uint64_t>::max()},
        {"2x", 2, 2, 2, 2, 2, 2, 2, 2},
        {"abc", 0, 0, 0, 0, 0, 0, 0, 0},
        {" 7", 7, 7, 7, 7, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SettingsContainer container;
        container.SetString("K", c.text);
        // No row expects 99, so a get that reports success without writing is caught.
        int8_t i8 = 99;
        int16_t i16 = 99;
        int32_t i32 = 99;
        int64_t i64 = 99;
        uint8_t u8 = 99;
        uint16_t u16 = 99;
        uint32_t u32 = 99;
        uint64_t u64 = 99;
        EXPECT_TRUE(container.GetInt8("K", &i8) && container.GetInt16("K", &i16) && container.GetInt32("K", &i32) &&
                    container.GetInt64("K", &i64) && container.GetUInt8("K", &u8) && container.GetUInt16("K", &u16) &&
                    container.GetUInt32("K", &u32) && container.GetUInt64("K", &u64))
            << c.text;
        EXPECT_EQ(i8, c.i8) << c.text;
        EXPECT_EQ(i16, c.i16) << c.text;
        EXPECT_EQ(i32, c.i32) << c.text;
        EXPECT_EQ(i64, c.i64) << c.text;
        EXPECT_EQ(u8, c.u8) << c.text;
        EXPECT_EQ(u16, c.u16) << c.text;
        EXPECT_EQ(u32, c.u32) << c.text;
        EXPECT_EQ(u64, c.u64) << c.text;
    }
}

TEST(SettingsContainer, SetsWriteTheirTextForms)
{
    SettingsContainer container;
    container.SetInt64("Signed", std::numeric_limits<int64_t>::min());
    container.SetUInt64("Unsigned", std::numeric_limits<uint64_t>::max());
    container.SetDouble("Double", 1.5);
    container.SetBool("On", true);
    container.SetBool("Off", false);
    // A null string is stored as an empty value, not skipped; the check below needs the key to
    // exist.
    container.SetString("Null", nullptr);
    EXPECT_EQ(Stored(container, "Signed"), "-9223372036854775808");
    EXPECT_EQ(Stored(container, "Unsigned"), "18446744073709551615");
    EXPECT_EQ(Stored(container, "Double"), "1.5");
    EXPECT_EQ(Stored(container, "On"), "true");
    EXPECT_EQ(Stored(container, "Off"), "false");
    EXPECT_EQ(Stored(container, "Null"), "");
}

// Numeric and bool gets treat an empty value like an absent key and leave the output as it was.
// Only the string get tells the two apart: it succeeds with empty text for the first and fails for
// the second.
TEST(SettingsContainer, AbsentAndEmptyValuesFailEveryNumericAndBoolGet)
{
    SettingsContainer container;
    container.SetString("Empty", "");
    for (const char* key : {"Empty", "Absent"})
    {
        int32_t i = 5;
        uint64_t u = 5;
        double d = 5.0;
        bool b = true;
        EXPECT_FALSE(container.GetInt32(key, &i));
        EXPECT_FALSE(container.GetUInt64(key, &u));
        EXPECT_FALSE(container.GetDouble(key, &d));
        EXPECT_FALSE(container.GetBool(key, &b));
        EXPECT_EQ(i, 5);
        EXPECT_EQ(u, 5U);
        EXPECT_EQ(d, 5.0);
        EXPECT_TRUE(b);
    }
    std::string text = "x";
    EXPECT_TRUE(container.GetStdString("Empty", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(container.GetStdString("Absent", text));
}

TEST(SettingsContainer, BoolsAreTrueOrFalseInAnyCaseAndNothingElse)
{
    const struct
    {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"TRUE", true, true},    {"False", true, false}, {"yes", false, false},
        {" true", false, false}, {"1", false, false},
    };
    for (const auto& c : cases)
    {
        SettingsContainer container;
        container.SetString("K", c.text);
        // Starts as the opposite of the row's value. "TRUE" must turn false into true, while the
        // refused "yes" must leave its starting true in place.
        bool value = !c.value;
        EXPECT_EQ(container.GetBool("K", &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : !c.value) << c.text;
    }
}

// Success here means that the value is not empty, not that a number was read. The two paths also
// differ: GetDouble leaves 3.25 standing, whereas the typed float get overwrites it with 0.
// Callers that need a default must not rely on the return value alone.
TEST(SettingsContainer, TextThatIsNoNumberGetsAsADoubleWithSuccessAndLeavesIt)
{
    SettingsContainer container;
    container.SetString("K", "letters");
    double value = 3.25;
    EXPECT_TRUE(container.GetDouble("K", &value));
    EXPECT_EQ(value, 3.25);
    float narrow = 3.25F;
    EXPECT_TRUE(GetTypedSettingValue(container, "K", NB_SETTING_FLOAT, nullptr, &narrow));
    EXPECT_EQ(narrow, 0.0F);
}

// The size goes in as the buffer's capacity and comes out as the size needed, counting the closing
// zero: "abcde" needs 6. With 5 the call fails and leaves the buffer untouched, so a caller can
// ask first and allocate after.
TEST(SettingsContainer, StringGetCopiesOnlyWhenTheValueAndItsZeroFit)
{
    SettingsContainer container;
    container.SetString("K", "abcde");
    char buffer[8] = "zzzzzzz";
    int32_t size = 5;
    EXPECT_FALSE(container.GetString("K", &size, buffer));
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buffer, "zzzzzzz");
    size = 6;
    EXPECT_TRUE(container.GetString("K", &size, buffer));
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buffer, "abcde");

    size = -1; // a huge unsigned size is negative as a signed one: nothing is copied
    EXPECT_FALSE(container.GetString("K", &size, buffer));
    EXPECT_EQ(size, 6);
    // An absent key has no size to report, so the caller's size stays.
    size = 3;
    EXPECT_FALSE(container.GetString("Absent", &size, buffer));
    EXPECT_EQ(size, 3);
    size = 100;
    EXPECT_FALSE(container.GetString("K", &size, nullptr)) << "a null buffer is never written";
}

// Tabs and line ends are trimmed at the ends of a key, and blanks are removed inside it as well.
// Lookups normalize their key in the same way, but letter case still counts.
TEST(SettingsContainer, KeysAreTrimmedAndLoseTheirInnerBlanks)
{
    SettingsContainer container;
    container.SetInt64(" \tDevice Exposure  Time\r\n", 4);
    EXPECT_TRUE(container.HasKey("DeviceExposureTime"));
    EXPECT_TRUE(container.HasKey("\tDeviceExposureTime "));
    EXPECT_FALSE(container.HasKey("deviceexposuretime"));
    ASSERT_EQ(container.GetEntries().size(), 1U);
    EXPECT_EQ(container.GetEntries().begin()->first, "DeviceExposureTime");

    // A null key means the empty key. "  " shrinks to that same key, so the first removal finds
    // this entry and the second finds nothing.
    container.SetInt64(nullptr, 1);
    EXPECT_TRUE(container.HasKey(""));
    EXPECT_TRUE(container.RemoveKey("  "));
    EXPECT_FALSE(container.RemoveKey(nullptr));
}

TEST(SettingsContainer, ExportAndCopyTakeEveryEntryButNotTheFileName)
{
    SettingsContainer source;
    source.SetString("A", "1");
    source.SetString("B", "2");
    source.SetFileName("source.txt");
    // The old entry must vanish: an export replaces the map's content instead of merging into it.
    std::map<std::string, std::string> map{{"Old", "x"}};
    EXPECT_TRUE(source.ExportToStdMap(&map));
    EXPECT_EQ(map, source.GetEntries());
    EXPECT_FALSE(source.ExportToStdMap(nullptr));

    SettingsContainer target;
    target.SetString("C", "3");
    // The target's own "C" is dropped, while its file name stays as it was.
    CopySettingsEntries(target, source);
    EXPECT_EQ(target.GetEntries(), source.GetEntries());
    EXPECT_EQ(target.GetFileName(), "");
}

TEST(TypedSettingValue, EachTypeCodeStoresAndReadsItsOwnWidth)
{
    SettingsContainer container;
    const int8_t i8 = -1;
    const uint64_t u64 = std::numeric_limits<uint64_t>::max();
    const float f = 0.1F;
    const double d = 2.0;
    // Any nonzero byte counts as true; 7 is stored as "true".
    const uint8_t on = 7;
    int dummy = 0;
    const void* pointer = &dummy;
    SetTypedSettingValue(container, "I8", NB_SETTING_INT8, &i8);
    SetTypedSettingValue(container, "U64", NB_SETTING_UINT64, &u64);
    SetTypedSettingValue(container, "F", NB_SETTING_FLOAT, &f);
    SetTypedSettingValue(container, "D", NB_SETTING_DOUBLE, &d);
    SetTypedSettingValue(container, "B", NB_SETTING_BOOL, &on);
    SetTypedSettingValue(container, "S", NB_SETTING_STRING, "text");
    // Takes the address of the pointer variable, as the other types do, and not the pointer
    // itself. The get below fills a pointer variable in the same way.
    SetTypedSettingValue(container, "P", NB_SETTING_VOID_POINTER, &pointer);
    // A null source stores "0" here, unlike SetString, which stores empty text for null.
    SetTypedSettingValue(container, "Null", NB_SETTING_STRING, nullptr);
    SetTypedSettingValue(container, "Unknown", 15, &d);
    SetTypedSettingValue(container, "Negative", -1, &d);
    EXPECT_EQ(Stored(container, "I8"), "-1");
    EXPECT_EQ(Stored(container, "U64"), "18446744073709551615");
    EXPECT_EQ(Stored(container, "F"), "0.1000000014901161193847656");
    EXPECT_EQ(Stored(container, "D"), "2");
    EXPECT_EQ(Stored(container, "B"), "true");
    EXPECT_EQ(Stored(container, "S"), "text");
    EXPECT_EQ(Stored(container, "Null"), "0");
    EXPECT_FALSE(container.HasKey("Unknown"));
    EXPECT_FALSE(container.HasKey("Negative"));

    uint8_t u8 = 9;
    // Reading with another type code than the one used for storing clamps as well: "-1" gives 0 as
    // uint8, and the largest uint64 gives the largest int64.
    EXPECT_TRUE(GetTypedSettingValue(container, "I8", NB_SETTING_UINT8, nullptr, &u8));
    EXPECT_EQ(u8, 0);
    int64_t i64 = 0;
    EXPECT_TRUE(GetTypedSettingValue(container, "U64", NB_SETTING_INT64, nullptr, &i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
    const void* back = nullptr;
    EXPECT_TRUE(GetTypedSettingValue(container, "P", NB_SETTING_VOID_POINTER, nullptr, &back));
    EXPECT_EQ(back, pointer);
    float fl = 0.0F;
    EXPECT_TRUE(GetTypedSettingValue(container, "F", NB_SETTING_FLOAT, nullptr, &fl));
    // Exact equality holds because the float was stored with enough digits to come back unchanged.
    EXPECT_EQ(fl, 0.1F);
    // Exactly four letters and the closing zero, the smallest buffer that succeeds.
    char text[5];
    int32_t size = sizeof text;
    EXPECT_TRUE(GetTypedSettingValue(container, "S", NB_SETTING_STRING, &size, text));
    EXPECT_STREQ(text, "text");
    double out = 1.0;
    EXPECT_FALSE(GetTypedSettingValue(container, "D", 16, nullptr, &out));
    EXPECT_FALSE(GetTypedSettingValue(container, "D", NB_SETTING_DOUBLE, nullptr, nullptr));
}

// Callers may pass addresses that do not suit the type. Offsets 1 and 3 in an array aligned to 8
// are certain to be misaligned for a double, and 3 + 8 bytes still fit into 16. The test itself
// uses memcpy, since reading through a misaligned double pointer is undefined.
TEST(TypedSettingValue, ReadsAndWritesUnalignedVariables)
{
    alignas(8) unsigned char bytes[16] = {};
    const double value = 6.5;
    std::memcpy(bytes + 1, &value, sizeof value);
    SettingsContainer container;
    SetTypedSettingValue(container, "D", NB_SETTING_DOUBLE, bytes + 1);
    EXPECT_EQ(Stored(container, "D"), "6.5");
    container.SetString("D", "7.25");
    EXPECT_TRUE(GetTypedSettingValue(container, "D", NB_SETTING_DOUBLE, nullptr, bytes + 3));
    double back = 0.0;
    std::memcpy(&back, bytes + 3, sizeof back);
    EXPECT_EQ(back, 7.25);
}
} // namespace
} // namespace VDNB2
