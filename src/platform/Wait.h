#pragma once
// Results and constants shared by every waitable object of the platform layer.
#include <cstdint>

namespace VDNB2::platform
{
/// A wait that never times out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult
{
    Signaled,  ///< the object was signalled (or the mutex taken)
    Timeout,   ///< the time-out ran out first
    Abandoned, ///< a mutex whose owner ended without releasing it; it is now owned by the caller
    Failed,    ///< no valid object, or the wait itself failed
};
} // namespace VDNB2::platform
