/*
 * Gives milliseconds as a double, so differences keep fractions when the performance counter is
 * used.
 */
#include "camera/usb/UsbTime.h"
#include "platform/Time.h"
#include <cstdint>
#include <optional>

namespace VDNB2
{
double UsbTimeMs()
{
    // Queried once; a missing or non-positive frequency selects the tick count, so the division
    // never meets zero.
    static const std::optional<int64_t> frequency = []
    {
        const auto f = platform::PerformanceFrequency();
        return f && *f > 0 ? f : std::nullopt;
    }();
    if (frequency)
        if (const auto counter = platform::PerformanceCounter())
            return static_cast<double>(*counter) * 1000.0 / static_cast<double>(*frequency);
    return static_cast<double>(platform::TickCount());
}
} // namespace VDNB2
