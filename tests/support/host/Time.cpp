#include "platform/Time.h"
#include "HostControls.h"
#include <ctime>

namespace VDNB2::platform
{
namespace
{
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

timespec Monotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}
} // namespace

LocalTime CurrentLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalTime time;
    time.year = static_cast<uint16_t>(local.tm_year + 1900);
    time.month = static_cast<uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.day = static_cast<uint16_t>(local.tm_mday);
    time.hour = static_cast<uint16_t>(local.tm_hour);
    time.minute = static_cast<uint16_t>(local.tm_min);
    time.second = static_cast<uint16_t>(local.tm_sec);
    time.millisecond = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
    return time;
}

std::optional<int64_t> PerformanceFrequency()
{
    if (host::PerformanceCounterAbsent())
        return std::nullopt;
    return kNanosecondsPerSecond;
}

std::optional<int64_t> PerformanceCounter()
{
    if (host::PerformanceCounterAbsent())
        return std::nullopt;
    const timespec now = Monotonic();
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

uint32_t TickCount()
{
    const timespec now = Monotonic();
    const auto milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1'000'000u;
    return static_cast<uint32_t>(milliseconds);
}
} // namespace VDNB2::platform
