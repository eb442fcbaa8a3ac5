#include "core/TextFormat.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace VDNB2
{
namespace
{
struct FormatCase
{
    const char* what;
    std::string actual;
    std::string expected;
};

// Both C runtimes must give these digits; the Windows build runs the same table.
TEST(TextFormat, GivesTheSameTextOnEveryRuntime)
{
    const char* const nullText = nullptr;
    const FormatCase cases[] = {
        {"64-bit minimum", FormatText("%lld", std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {"64-bit unsigned maximum", FormatText("%llu", std::numeric_limits<unsigned long long>::max()),
         "18446744073709551615"},
        {"size", FormatText("%zu", static_cast<std::size_t>(4096)), "4096"},
        {"all digits of a double", FormatText("%.25g", 0.1), "0.1000000000000000055511151"},
        {"fixed with width", FormatText("%07.2f|%-5d|%+d", 3.14159, 42, 7), "0003.14|42   |+7"},
        {"hex and char", FormatText("%x %X %c %o", 255u, 255u, 'q', 8u), "ff FF q 10"},
        {"star width and precision", FormatText("[%*d] [%.*s]", 5, 42, 2, "abcdef"), "[   42] [ab]"},
        {"negative star precision is absent", FormatText("[%.*s]", -1, "abc"), "[abc]"},
        {"percent", FormatText("100%% of %d", 3), "100% of 3"},
        {"null text", FormatText("key = %s, size = %d", nullText, 3), "key = (null), size = 3"},
        {"short and char lengths", FormatText("%hd %hhu", static_cast<short>(-2), static_cast<unsigned char>(200)),
         "-2 200"},
        {"text longer than the local buffer", FormatText("%300d", 1), std::string(299, ' ') + "1"},
        {"literal text only", FormatText("NBDevice_Stop_All()"), "NBDevice_Stop_All()"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Unchecked by the compiler on purpose: the cases below pass formats that it would refuse.
void AppendUnchecked(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

template <class... Args> std::string FormatUnchecked(const char* format, Args... args)
{
    std::string out;
    AppendUnchecked(out, format, args...);
    return out;
}

TEST(TextFormat, StopsAtAnUnknownConversionAndNeverWritesThroughPercentN)
{
    EXPECT_EQ(FormatUnchecked("a=%d %q b=%d", 1, 2), "a=1 %q b=%d");
    EXPECT_EQ(FormatUnchecked("%I64d", 5LL), "%I64d");
    int written = -1;
    EXPECT_EQ(FormatUnchecked("ab%ncd %d", &written, 9), "abcd 9");
    EXPECT_EQ(written, -1);
    EXPECT_EQ(FormatUnchecked(nullptr), "");
    EXPECT_EQ(FormatUnchecked("trailing %"), "trailing %");
}

TEST(TextFormat, AppendsToWhatIsThere)
{
    std::string text = "EXE PATH = ";
    AppendUnchecked(text, "%s\n", "C:\\app.exe");
    EXPECT_EQ(text, "EXE PATH = C:\\app.exe\n");
}
} // namespace
} // namespace VDNB2
