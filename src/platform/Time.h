#pragma once
// Wall-clock and monotonic time of the operating system.
#include <cstdint>
#include <optional>

namespace VDNB2::platform
{
/// Local date and time, as the operating system reports it (month 1-12, day of week 0 = Sunday).
struct LocalTime
{
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};

LocalTime CurrentLocalTime();
/// Counts per second of the performance counter; nothing when it is absent.
std::optional<int64_t> PerformanceFrequency();
/// The performance counter; nothing when it is absent.
std::optional<int64_t> PerformanceCounter();
/// Milliseconds since the system started, wrapping at 2^32.
uint32_t TickCount();
} // namespace VDNB2::platform
