/*
 * Pins down the conversions between numbers and settings text with tables of inputs and exact
 * results. Formatting, parsing and narrowing are called directly, with no container in between. A
 * fixture then switches the process to a comma-decimal locale and repeats a few conversions, both
 * directly and through a SettingsContainer. Because locales are shared by the whole process, the
 * fixture has to put the old ones back for the tests that run after it.
 */
#include "settings/SettingText.h"
#include "settings/SettingsContainer.h"
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <string>

namespace VDNB2
{
namespace
{
// The limit counts significant digits, and trailing zeros are dropped: 0.1 shows 25 digits, while
// 1e300 shows 24 because its 25th is a zero.
TEST(SettingText, DoublesAreWrittenWithAllTheirDigitsUpToTwentyFive)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {0.1, "0.1000000000000000055511151"},
        {static_cast<double>(0.1F), "0.1000000014901161193847656"},
        {2.0, "2"},
        {1e300, "1.00000000000000005250476e+300"},
        {1.0 / 3.0, "0.3333333333333333148296163"},
        {-1.5, "-1.5"},
        {0.0, "0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatDouble(c.value), c.text) << c.value;
    }
}

// Parsing takes the longest number at the start and ignores the rest. In "0x.Bp+-01036" two signs
// make no valid exponent, so only 0x.B counts: 11/16 = 0.6875. "0xg" likewise gives just its
// leading 0.
TEST(SettingText, DoublesReadLikeTheScanfConversion)
{
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"12.5", 12.5},  {"  \t-3", -3.0},   {"+4e2", 400.0}, {"7abc", 7.0},       {".25", 0.25},
        {"0x1p4", 16.0}, {"-0x10", -16.0},   {"0xg", 0.0},    {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},
        {"1e-999", 0.0}, {"INF", HUGE_VAL},  {"1,5", 1.0},    {"0Xnan", 0.0},      {"0x.Bp+-01036", 0.6875},
        {"1e+", 1.0},    {"1e-320", 1e-320},
    };
    for (const auto& c : cases)
    {
        const auto value = ParseDouble(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // NaN equals nothing, itself included, so it cannot stand in the table. The fallback of 0.0
    // makes an empty result fail here too.
    EXPECT_TRUE(std::isnan(ParseDouble("nan").value_or(0.0)));
    for (const char* notANumber : {"", "   ", "abc", "+-1", "-", ".", "e5"})
    {
        EXPECT_FALSE(ParseDouble(notANumber).has_value()) << notANumber;
    }
}

// Digits must follow the sign directly: "- 5" stops at the blank and gives 0, the same result as
// text without a number.
TEST(SettingText, SignedDecimalsSaturateAtTheSixtyFourBitRange)
{
    const struct
    {
        const char* text;
        int64_t value;
    } cases[] = {
        {"42", 42},
        {"  -17xyz", -17},
        {"+8", 8},
        {"abc", 0},
        {"- 5", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ParseSignedDecimal(c.text), c.value) << c.text;
    }
}

TEST(SettingText, UnsignedDecimalsTakeNoSignNorWhiteSpace)
{
    const struct
    {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"", 0},
        {"-5", 0},
        {"+5", 0},
        {" 7", 0},
        {"12ab", 12},
        {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
        {"18446744073709551616", std::numeric_limits<uint64_t>::max()},
        {"99999999999999999999999", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ParseUnsignedDecimal(c.text), c.value) << c.text;
    }
}

// The largest float is 0x1.fffffep127, and half a step above it lies 0x1.ffffffp127. Doubles below
// that border narrow to the largest float, the border and beyond to infinity.
TEST(SettingText, NarrowingRoundsToNearestUpToTheFloatRange)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const struct
    {
        double value;
        float narrowed;
    } cases[] = {
        {1e300, kInfinity},
        {-1e300, -kInfinity},
        {1.5, 1.5F},
        {3.4028235e38, kLargest}, // the largest float written with eight digits lies just above it
        {-3.4028235e38, -kLargest},
        {0x1.fffffefffffffp127, kLargest}, // the last double below the midpoint to the next power of two
        {0x1.ffffffp127, kInfinity},       // the midpoint rounds to even, which is infinity
        {-0x1.ffffffp127, -kInfinity},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(NarrowToFloat(c.value), c.narrowed) << c.value;
    }
}

/// Numbers must mean the same in a program that switched to a comma-decimal locale. The locale has to be
/// installed: a missing one fails the test rather than passing it unseen.
class CommaDecimalLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null name only queries the locale. The result is copied into a string because later
        // setlocale calls may overwrite the returned buffer.
        m_saved = std::setlocale(LC_ALL, nullptr);
        // Locale names differ between systems; the first one accepted is used.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE", "German"})
        {
            if (std::setlocale(LC_ALL, name) != nullptr)
            {
                break;
            }
        }
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "no comma-decimal locale (de_DE.UTF-8) is installed";
        // Streams take the global C++ locale; give it a comma too.
        m_savedCpp = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    }
    // Runs even when SetUp stopped at its assertion. That works because m_saved is filled first
    // and a default-constructed m_savedCpp already holds the global locale.
    void TearDown() override
    {
        std::setlocale(LC_ALL, m_saved.c_str());
        std::locale::global(m_savedCpp);
    }

private:
    // Created with new and never deleted here: a facet with the default reference count belongs to
    // the locale that holds it.
    struct CommaPunct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    std::string m_saved;
    std::locale m_savedCpp;
};

TEST_F(CommaDecimalLocale, NumbersAreWrittenAndReadWithAPoint)
{
    EXPECT_EQ(FormatDouble(12.5), "12.5");
    EXPECT_EQ(ParseDouble("12.5"), 12.5);
    // The comma ends the number even though the current locale would take it as the decimal point.
    EXPECT_EQ(ParseDouble("12,5"), 12.0);

    SettingsContainer container;
    container.SetDouble("DeviceExposure", 0.25);
    std::string text;
    ASSERT_TRUE(container.GetStdString("DeviceExposure", text));
    EXPECT_EQ(text, "0.25");
    double value = 0.0;
    ASSERT_TRUE(container.GetDouble("DeviceExposure", &value));
    EXPECT_EQ(value, 0.25);
}
} // namespace
} // namespace VDNB2
