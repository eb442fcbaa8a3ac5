#include "core/MutexGuard.h"

namespace VDNB2
{
MutexGuard::MutexGuard(const platform::Mutex& mutex, uint32_t timeoutMs)
{
    if (!mutex.IsValid())
        return;
    m_duplicate = mutex.Duplicate();
    if (!m_duplicate.IsValid())
        return;
    switch (m_duplicate.Wait(timeoutMs))
    {
    case platform::WaitResult::Signaled:
        m_taken = true;
        break;
    case platform::WaitResult::Abandoned:
        // The wait made us the owner of a mutex whose holder died; hand it back so that it is not held for
        // good by a guard that reports failure.
        m_duplicate.Release();
        break;
    default:
        break;
    }
}

MutexGuard::~MutexGuard()
{
    if (m_taken)
        m_duplicate.Release();
}
} // namespace VDNB2
