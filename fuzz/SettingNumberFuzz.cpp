// The number readers of the settings, compared with the C library's readers in the "C" locale, which read
// the same forms (white space, sign, decimal or hexadecimal digits, "inf", "nan").
#include "settings/SettingText.h"
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string terminated = text.substr(0, text.find('\0'));

    char* end = nullptr;
    const double expected = std::strtod(terminated.c_str(), &end);
    const std::optional<double> value = VDNB2::ParseDouble(terminated);
    if (end == terminated.c_str())
    {
        if (value.has_value())
        {
            std::abort();
        }
    }
    else if (!value.has_value() || !(*value == expected || (std::isnan(*value) && std::isnan(expected))) ||
             std::signbit(*value) != std::signbit(expected))
    {
        std::abort();
    }

    errno = 0;
    const long long signedExpected = std::strtoll(terminated.c_str(), nullptr, 10);
    if (VDNB2::ParseSignedDecimal(terminated) != signedExpected)
    {
        std::abort();
    }

    if (!VDNB2::ParseDouble(VDNB2::FormatDouble(expected)).has_value())
    {
        std::abort();
    }
    return 0;
}
