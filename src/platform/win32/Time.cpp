#include "platform/Time.h"
#include <windows.h>

namespace VDNB2::platform
{
LocalTime CurrentLocalTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    LocalTime time;
    time.year = now.wYear;
    time.month = now.wMonth;
    time.dayOfWeek = now.wDayOfWeek;
    time.day = now.wDay;
    time.hour = now.wHour;
    time.minute = now.wMinute;
    time.second = now.wSecond;
    time.millisecond = now.wMilliseconds;
    return time;
}

std::optional<int64_t> PerformanceFrequency()
{
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency))
        return std::nullopt;
    return frequency.QuadPart;
}

std::optional<int64_t> PerformanceCounter()
{
    LARGE_INTEGER counter{};
    if (!QueryPerformanceCounter(&counter))
        return std::nullopt;
    return counter.QuadPart;
}

uint32_t TickCount()
{
    return GetTickCount();
}
} // namespace VDNB2::platform
