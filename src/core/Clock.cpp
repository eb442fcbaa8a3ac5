#include "core/Clock.h"

#include "core/Log.h"
#include "platform/Time.h"
#include <cstdint>

namespace VDNB2
{
namespace
{
struct CounterBase
{
    bool present = false;
    int64_t frequency = 0; // counts per second
};

CounterBase QueryCounter()
{
    CounterBase base;
    const auto frequency = platform::PerformanceFrequency();
    const auto counter = platform::PerformanceCounter();
    base.present = frequency.has_value() && counter.has_value() && *frequency != 0;
    base.frequency = base.present ? *frequency : 0;
    LogWrite(base.present ? "PCTime is present" : "PCTime not present");
    return base;
}
} // namespace

double PCTime()
{
    static const CounterBase base = QueryCounter();
    if (base.present)
    {
        if (const auto counter = platform::PerformanceCounter())
            return static_cast<double>(*counter) * 1000.0 / static_cast<double>(base.frequency);
    }
    return static_cast<double>(platform::TickCount());
}
} // namespace VDNB2
