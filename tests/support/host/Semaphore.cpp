#include "platform/Semaphore.h"
#include "HostWait.h"

namespace VDNB2::platform
{
struct Semaphore::Impl
{
    std::mutex mutex;
    std::condition_variable changed;
    int32_t count = 0; // guarded by mutex
    int32_t maximum = 0;
};

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
{
    // The system refuses the same counts.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return;
    m_impl = std::make_unique<Impl>();
    m_impl->count = initialCount;
    m_impl->maximum = maximumCount;
}

Semaphore::~Semaphore() = default;
Semaphore::Semaphore(Semaphore&&) noexcept = default;
Semaphore& Semaphore::operator=(Semaphore&&) noexcept = default;

bool Semaphore::IsValid() const
{
    return m_impl != nullptr;
}

WaitResult Semaphore::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    std::unique_lock lock(m_impl->mutex);
    if (!host::WaitUntilReady(m_impl->changed, lock, timeoutMs, [&] { return m_impl->count > 0; }))
        return WaitResult::Timeout;
    --m_impl->count;
    return WaitResult::Signaled;
}

bool Semaphore::Release(int32_t count) const
{
    if (!m_impl || count <= 0)
        return false;
    std::lock_guard lock(m_impl->mutex);
    if (count > m_impl->maximum - m_impl->count)
        return false;
    m_impl->count += count;
    m_impl->changed.notify_all();
    return true;
}
} // namespace VDNB2::platform
