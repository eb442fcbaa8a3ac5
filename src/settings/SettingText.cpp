#include "settings/SettingText.h"
#include <charconv>
#include <limits>
#include <system_error>

namespace VDNB2
{
namespace
{
constexpr bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsHexDigit(char c)
{
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The length of the hexadecimal number at the start of the text (digits, point, digits, then "p" with an
/// optional sign and decimal digits when they form an exponent). The exponent is checked here because not every
/// standard library refuses one with two signs.
std::size_t HexNumberLength(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsHexDigit(text[i]))
    {
        ++i;
    }
    if (i < text.size() && text[i] == '.')
    {
        for (++i; i < text.size() && IsHexDigit(text[i]); ++i)
        {
        }
    }
    if (i < text.size() && (text[i] == 'p' || text[i] == 'P'))
    {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
        {
            ++e;
        }
        if (e < text.size() && IsDecimalDigit(text[e]))
        {
            for (i = e; i < text.size() && IsDecimalDigit(text[i]); ++i)
            {
            }
        }
    }
    return i;
}

std::size_t SkipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSettingSpace(text[i]))
    {
        ++i;
    }
    return i;
}

/// Whether a number that does not fit a double lies above its range (else below it): the position of its
/// leading digit plus its exponent, in decimal digits or, for hexadecimal, in bits.
bool IsBeyondLargest(std::string_view number, bool hex)
{
    const auto isDigit = [hex](char c) { return hex ? IsHexDigit(c) : IsDecimalDigit(c); };
    std::size_t i = 0;
    int64_t leadingPosition = 0;
    bool seenNonZero = false;
    for (; i < number.size() && isDigit(number[i]); ++i)
    {
        seenNonZero = seenNonZero || number[i] != '0';
        leadingPosition += seenNonZero ? 1 : 0;
    }
    if (i < number.size() && number[i] == '.')
    {
        for (++i; i < number.size() && isDigit(number[i]); ++i)
        {
            if (!seenNonZero && number[i] == '0')
            {
                --leadingPosition;
            }
            seenNonZero = seenNonZero || number[i] != '0';
        }
    }
    int64_t exponent = 0;
    const char exponentMark = hex ? 'p' : 'e';
    if (i < number.size() && (number[i] == exponentMark || number[i] == exponentMark - ('a' - 'A')))
    {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        {
            ++i;
        }
        for (; i < number.size() && IsDecimalDigit(number[i]) && exponent < 1000000000; ++i)
        {
            exponent = exponent * 10 + (number[i] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    return (hex ? leadingPosition * 4 : leadingPosition) + exponent > 0;
}
} // namespace

std::string_view TrimSpace(std::string_view text)
{
    text.remove_prefix(SkipSpace(text));
    while (!text.empty() && IsSettingSpace(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

std::string FormatSigned(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatUnsigned(uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatDouble(double value)
{
    constexpr int kSignificantDigits = 25;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kSignificantDigits);
    return std::string(buffer, result.ptr);
}

int64_t ParseSignedDecimal(std::string_view text)
{
    std::size_t i = SkipSpace(text);
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    {
        ++i;
    }
    // Accumulated as a magnitude so that the most negative value needs no special case.
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
    uint64_t magnitude = 0;
    for (; i < text.size() && IsDecimalDigit(text[i]); ++i)
    {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
    {
        return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    return static_cast<int64_t>(magnitude);
}

uint64_t ParseUnsignedDecimal(std::string_view text)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (std::size_t i = 0; i < text.size() && IsDecimalDigit(text[i]); ++i)
    {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

std::optional<double> ParseDouble(std::string_view text)
{
    std::size_t i = SkipSpace(text);
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    {
        ++i;
    }
    std::string_view number = text.substr(i);
    const bool hex = number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
    if (hex)
    {
        number.remove_prefix(2);
    }
    else if (number.empty() || number[0] == '-' || number[0] == '+')
    {
        return std::nullopt;
    }
    const bool hexDigitsFollow =
        !number.empty() && (IsHexDigit(number[0]) || (number.size() > 1 && number[0] == '.' && IsHexDigit(number[1])));
    if (hex && !hexDigitsFollow)
    {
        return negative ? -0.0 : 0.0; // "0x" not followed by a hexadecimal number reads as the number 0
    }
    if (hex)
    {
        number = number.substr(0, HexNumberLength(number));
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
    {
        if (!hex)
        {
            return std::nullopt;
        }
        value = 0.0; // as above: only the 0 before the "x" is a number
    }
    else if (result.ec == std::errc::result_out_of_range)
    {
        value = IsBeyondLargest(number, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

float NarrowToFloat(double value)
{
    // Halfway between the largest float and the next power of two: from there on the value rounds to infinity;
    // below it, also above the largest float, it rounds down to the largest float.
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    if (value >= kRoundsToInfinity)
    {
        return std::numeric_limits<float>::infinity();
    }
    if (value <= -kRoundsToInfinity)
    {
        return -std::numeric_limits<float>::infinity();
    }
    if (value > kLargest)
    {
        return std::numeric_limits<float>::max();
    }
    if (value < -kLargest)
    {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}
} // namespace VDNB2
