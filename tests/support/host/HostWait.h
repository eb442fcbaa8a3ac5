#pragma once
// The timed wait that every waitable object of the host platform is built on: its own std::mutex and
// std::condition_variable, and a time-out in milliseconds where kInfinite waits without limit.
#include "platform/Wait.h"
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace VDNB2::host
{
/// Waits until `ready()` holds, with `lock` on the object's mutex; false when the time-out ran out first.
/// A time-out of 0 only looks: it never sleeps and never lets go of the lock, as a poll of a system object
/// returns at once.
template <typename Ready>
bool WaitUntilReady(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                    Ready ready)
{
    if (timeoutMs == 0)
        return ready();
    if (timeoutMs == platform::kInfinite)
    {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}
} // namespace VDNB2::host
