#include "camera/usb/TrackingRecordQueue.h"
#include "core/MutexGuard.h"
#include <chrono>

namespace VDNB2
{
TrackingRecordQueue::TrackingRecordQueue() : m_recordReady(platform::EventReset::Manual, false) {}

bool TrackingRecordQueue::Push(const FrameResultRecord& record, uint32_t timeoutMs)
{
    MutexGuard guard(m_mutex, timeoutMs);
    if (!guard)
        return false;
    while (m_records.size() >= kLimit)
        m_records.pop_front();
    m_records.push_back(record);
    m_recordReady.Set();
    return true;
}

std::optional<FrameResultRecord> TrackingRecordQueue::TakeOldest(uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remainingMs = [&]
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<uint32_t>(left > 0 ? left : 0);
    };
    for (;;)
    {
        if (m_recordReady.Wait(remainingMs()) != platform::WaitResult::Signaled)
            return std::nullopt;
        MutexGuard guard(m_mutex, remainingMs());
        if (!guard)
            return std::nullopt;
        if (!m_records.empty())
        {
            FrameResultRecord record = m_records.front();
            m_records.pop_front();
            if (m_records.empty())
                m_recordReady.Reset();
            return record;
        }
        // Another reader took the last record between the event and the mutex.
        m_recordReady.Reset();
        if (remainingMs() == 0)
            return std::nullopt;
    }
}

std::optional<std::size_t> TrackingRecordQueue::Size(uint32_t timeoutMs) const
{
    MutexGuard guard(m_mutex, timeoutMs);
    if (!guard)
        return std::nullopt;
    return m_records.size();
}
} // namespace VDNB2
