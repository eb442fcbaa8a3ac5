/*
 * Matches requests and replies that cross on one USB connection. Transfer enters the request in
 * the map under a fresh id, writes the packet and sleeps on the shared semaphore, while OnReply,
 * called with the id of an arriving reply, fills the caller's buffer, marks the entry and releases
 * the semaphore. State changes happen under m_mutex, but the write and the wait run without it, so
 * that replies can be delivered meanwhile. The semaphore does not say whose reply came, so a woken
 * waiter looks at its own entry.
 */
#include "camera/usb/UsbRequests.h"
#include "camera/usb/UsbTime.h"
#include "core/MutexGuard.h"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace VDNB2
{
uint32_t NextUsbRequestId()
{
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

UsbRequestChannel::UsbRequestChannel(WritePacket write) : m_write(std::move(write)), m_replied(0, 0x7FFFFFFF) {}

NBErrorCode UsbRequestChannel::SendControlPacket(UsbControlCommand command)
{
    const auto packet = BuildUsbControlPacket(command);
    return m_write(packet) == packet.size() ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode UsbRequestChannel::Transfer(std::span<uint8_t> request, UsbReplyTarget* reply, uint32_t timeoutMs)
{
    if (request.size() < m_s_requestIdBytes)
        return NB_ERROR_FAILED;
    const uint32_t id = NextUsbRequestId();
    {
        // The entry stands before the packet leaves, so that a quick reply finds it.
        MutexGuard guard(m_mutex, platform::kInfinite);
        if (m_refusing)
            return NB_ERROR_FAILED;
        // A request without a reply target is entered as Abandoned, so OnReply drops an answer to
        // it before touching the null target.
        m_pending[id] = PendingReply{reply != nullptr ? ReplyState::Waiting : ReplyState::Abandoned, reply};
    }
    // The id is widened to 64 bits because shifts reach 56; the upper four bytes become zero. Id
    // 0x0102 gives 02 01 00 00 00 00 00 00.
    for (std::size_t i = 0; i < m_s_requestIdBytes; ++i)
        request[i] = static_cast<uint8_t>(uint64_t{id} >> (8 * i));
    const auto packet = BuildUsbPacket(request, UsbPacketType::Request, id);
    if (m_write(packet) != packet.size())
    {
        Remove(id);
        return NB_ERROR_FAILED;
    }
    if (reply == nullptr)
    {
        Remove(id);
        return NB_OK;
    }
    const WaitOutcome outcome = WaitForReply(timeoutMs, id);
    // The entry points to the caller's reply target, so it must leave the map before this call
    // returns; a later OnReply then finds nothing to write to.
    Remove(id);
    switch (outcome)
    {
    case WaitOutcome::Replied:
        return NB_OK;
    case WaitOutcome::Cancelled:
        return NB_ERROR_FAILED;
    case WaitOutcome::TimedOut:
        break;
    }
    return NB_ERROR_NOT_STREAMING;
}

UsbRequestChannel::WaitOutcome UsbRequestChannel::WaitForReply(uint32_t timeoutMs, uint32_t requestId)
{
    const double start = UsbTimeMs();
    uint32_t remaining = timeoutMs;
    for (;;)
    {
        // Zero means no limit here, which is why the code below leaves the loop before `remaining`
        // could reach zero.
        if (m_replied.Wait(timeoutMs == 0 ? platform::kInfinite : remaining) != platform::WaitResult::Signaled)
            break;
        MutexGuard guard(m_mutex, platform::kInfinite);
        const auto entry = m_pending.find(requestId);
        if (entry == m_pending.end())
            return WaitOutcome::TimedOut;
        if (entry->second.state == ReplyState::Replied)
            return WaitOutcome::Replied;
        if (entry->second.state == ReplyState::Cancelled)
            return WaitOutcome::Cancelled;
        // The wake was for another request: pass it on when one still waits to be told. A wake that nobody
        // is owed (left by a request that found its reply on its own) is dropped, so it cannot spin us.
        const bool owed =
            std::any_of(m_pending.begin(), m_pending.end(),
                        [&](const auto& other)
                        {
                            return other.first != requestId && (other.second.state == ReplyState::Replied ||
                                                                other.second.state == ReplyState::Cancelled);
                        });
        if (owed)
            m_replied.Release();
        if (timeoutMs != 0)
        {
            const double elapsed = UsbTimeMs() - start;
            if (elapsed >= timeoutMs)
                break;
            // Passing on a foreign wake must not restart the time-out. With 1000 ms allowed and
            // 250.7 ms elapsed, 750 remain; as elapsed is below the limit, at least 1 is left.
            remaining = timeoutMs - static_cast<uint32_t>(elapsed);
        }
    }
    // Time-out. A reply that came meanwhile still counts; one that comes later finds no waiter and is dropped.
    MutexGuard guard(m_mutex, platform::kInfinite);
    const auto entry = m_pending.find(requestId);
    if (entry == m_pending.end())
        return WaitOutcome::TimedOut;
    switch (entry->second.state)
    {
    case ReplyState::Replied:
        return WaitOutcome::Replied;
    case ReplyState::Cancelled:
        return WaitOutcome::Cancelled;
    default:
        // Set under the same lock as the check, so a reply arriving before Transfer removes the
        // entry no longer writes to the target.
        entry->second.state = ReplyState::Abandoned;
        return WaitOutcome::TimedOut;
    }
}

void UsbRequestChannel::OnReply(std::span<const uint8_t> payload, uint32_t requestId)
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    const auto entry = m_pending.find(requestId);
    if (entry == m_pending.end() || entry->second.state != ReplyState::Waiting)
        return;
    UsbReplyTarget& target = *entry->second.target;
    // A reply of 100 bytes for a buffer of 64 copies 64 but reports length 100, which tells the
    // caller that it was cut.
    const std::size_t copied = std::min(payload.size(), target.buffer.size());
    if (copied > 0)
        std::memcpy(target.buffer.data(), payload.data(), copied);
    target.length = static_cast<uint32_t>(payload.size());
    entry->second.state = ReplyState::Replied;
    m_replied.Release();
}

void UsbRequestChannel::CancelWaiting()
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    // Entries already Replied keep their state, so a request whose answer has arrived still
    // succeeds.
    for (auto& [id, entry] : m_pending)
        if (entry.state == ReplyState::Waiting)
        {
            entry.state = ReplyState::Cancelled;
            m_replied.Release();
        }
}

void UsbRequestChannel::RefuseRequests()
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    // Transfer checks this flag under the lock with which it enters its request, so a request is
    // either refused or already in the map to be cancelled.
    m_refusing = true;
    CancelWaiting();
}

std::size_t UsbRequestChannel::PendingCount() const
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    return m_pending.size();
}

void UsbRequestChannel::Remove(uint32_t requestId)
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    m_pending.erase(requestId);
}
} // namespace VDNB2
