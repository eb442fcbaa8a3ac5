#pragma once
// The bounded lock that guards every shared object: the mutex is waited for through a duplicate of its
// handle with a time-out, released only when the wait succeeded, and the duplicate is always closed.
#include "platform/Mutex.h"
#include <cstdint>

namespace VDNB2
{
/// Time-out for the registry and the API work.
inline constexpr uint32_t kRegistryLockTimeout = 5000;

class MutexGuard
{
public:
    /// Waits up to `timeoutMs` for the mutex. A mutex left by a thread that ended while owning it counts as
    /// not taken: it is given back at once, so that the next wait succeeds, and this operation fails.
    MutexGuard(const platform::Mutex& mutex, uint32_t timeoutMs);
    ~MutexGuard();
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    /// True when the wait succeeded and the mutex is held until the guard ends.
    explicit operator bool() const { return m_taken; }

private:
    platform::Mutex m_duplicate;
    bool m_taken = false;
};
} // namespace VDNB2
