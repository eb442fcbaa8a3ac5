#pragma once
// The text forms of setting values. Numbers are written and read without the C locale, so that a settings
// file means the same in every program that loads the library.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VDNB2
{
/// Blank, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool IsSettingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
/// The text without white space at either end.
std::string_view TrimSpace(std::string_view text);

std::string FormatSigned(int64_t value);
std::string FormatUnsigned(uint64_t value);
/// All significant digits up to 25, like "%.25g": 0.5 gives "0.5", 0.1 gives "0.1000000000000000055511151".
std::string FormatDouble(double value);

/// Leading white space, one optional sign, then decimal digits up to the first other character; no digits
/// give 0, and a value beyond the 64-bit range gives the nearest end of it.
int64_t ParseSignedDecimal(std::string_view text);
/// Decimal digits from the first character on, up to the first other character; no sign and no white space
/// are accepted (they give 0), and a value beyond the range stays at the largest one.
uint64_t ParseUnsignedDecimal(std::string_view text);
/// A floating-point number at the start of the text, after white space, as "%lg" reads one (decimal or
/// hexadecimal, "inf", "nan"); nothing when the text does not begin with a number.
std::optional<double> ParseDouble(std::string_view text);
/// The double as a float, rounded to nearest as the hardware does: a value that rounds beyond the float range
/// becomes an infinity of its sign, one just above the largest float becomes the largest float.
float NarrowToFloat(double value);
} // namespace VDNB2
