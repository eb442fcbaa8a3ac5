/*
 * Lends the message buffers of a camera. Take waits on the semaphore for a free buffer, then locks
 * the mutex to pick its number from the free list. The lease it returns calls GiveBack when
 * destroyed, which lists the number again before it raises the semaphore.
 */
#include "camera/usb/UsbMessageBufferPool.h"
#include "core/MutexGuard.h"
#include "platform/Time.h"
#include "platform/Wait.h"
#include <algorithm>
#include <new>

namespace VDNB2
{
UsbMessageBufferPool::Lease::Lease(UsbMessageBufferPool* pool, std::size_t number, std::span<uint8_t> bytes)
    : m_pool(pool), m_number(number), m_bytes(bytes)
{
}

UsbMessageBufferPool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_number(other.m_number), m_bytes(other.m_bytes)
{
    // Only one lease may give the buffer back, so the source forgets its pool.
    other.m_pool = nullptr;
}

UsbMessageBufferPool::Lease::~Lease()
{
    if (m_pool != nullptr)
        m_pool->GiveBack(m_number);
}

UsbMessageBufferPool::UsbMessageBufferPool()
    : m_available(static_cast<int32_t>(m_s_bufferCount), static_cast<int32_t>(m_s_bufferCount))
{
    // Reserved for all numbers, so that GiveBack, which runs in a destructor, never has to
    // allocate.
    m_free.reserve(m_s_bufferCount);
    for (std::size_t number = 0; number < m_s_bufferCount; ++number)
        m_free.push_back(number);
}

std::optional<UsbMessageBufferPool::Lease> UsbMessageBufferPool::Take(uint32_t timeoutMs)
{
    const uint32_t begun = platform::TickCount();
    if (m_available.Wait(timeoutMs) != platform::WaitResult::Signaled)
        return std::nullopt;
    // The free buffer and the list that names it are waited for within the one time-out together.
    const uint32_t waited = platform::TickCount() - begun;
    // After 30 ms of a 100 ms time-out, 70 are left for the mutex; the minimum keeps an overrun at
    // 0.
    const uint32_t left = timeoutMs == platform::kInfinite ? timeoutMs : timeoutMs - std::min(waited, timeoutMs);
    MutexGuard guard(m_mutex, left);
    if (!guard || m_free.empty())
    {
        // Returns the count that Wait took; otherwise one buffer would be lost to later callers.
        m_available.Release();
        return std::nullopt;
    }
    const std::size_t number = m_free.back();
    if (!m_buffers[number])
    {
        try
        {
            m_buffers[number] = std::make_unique_for_overwrite<uint8_t[]>(m_s_bufferSize);
        }
        catch (const std::bad_alloc&)
        {
            m_available.Release();
            return std::nullopt;
        }
    }
    // Removed only now, so a failed allocation leaves the number listed.
    m_free.pop_back();
    return Lease(this, number, {m_buffers[number].get(), m_s_bufferSize});
}

std::size_t UsbMessageBufferPool::AllocatedCount() const
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    std::size_t count = 0;
    for (const auto& buffer : m_buffers)
        count += buffer ? 1 : 0;
    return count;
}

void UsbMessageBufferPool::GiveBack(std::size_t number)
{
    // The pool mutex is only ever held for a few instructions, so this wait ends; a bounded one could lose
    // the buffer for good.
    MutexGuard guard(m_mutex, platform::kInfinite);
    m_free.push_back(number);
    m_available.Release();
}
} // namespace VDNB2
