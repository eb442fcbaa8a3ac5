#pragma once
// Requests with replies over one USB connection. Each request packet carries a process-wide request id; the
// waiting request stands in a map under that id until the reply dispatcher delivers the tracker's reply,
// the time-out runs out, or the connection closes. One semaphore wakes the waiters of a connection.
#include "camera/usb/UsbPacket.h"
#include "nimbra2.h"
#include "platform/Mutex.h"
#include "platform/Semaphore.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

namespace VDNB2
{
/// Takes the next request id of the process (0 first, wrapping after 4,294,967,295) in one atomic step.
uint32_t NextUsbRequestId();

/// Where a reply goes: the caller's buffer, and on return the reply's whole payload length, which is
/// larger than the buffer when the reply was cut.
struct UsbReplyTarget
{
    std::span<uint8_t> buffer;
    uint32_t length = 0;
};

class UsbRequestChannel
{
public:
    /// Writes one whole packet to the connection's OUT pipe and returns the number of bytes written.
    using WritePacket = std::function<std::size_t(std::span<const uint8_t> packet)>;

    explicit UsbRequestChannel(WritePacket write);
    UsbRequestChannel(const UsbRequestChannel&) = delete;
    UsbRequestChannel& operator=(const UsbRequestChannel&) = delete;

    /// Writes the control packet of `command`.
    /// @retval NB_OK            all 19 bytes were written
    /// @retval NB_ERROR_FAILED  otherwise
    NBErrorCode SendControlPacket(UsbControlCommand command);

    /// Sends `request` as one request packet. Its first 8 bytes are overwritten with the request id (the
    /// message's reference field carries it on this transport). With a `reply`, waits up to `timeoutMs`
    /// (0: without limit) for the tracker's answer to this id and copies as much as fits into its buffer.
    /// @retval NB_OK                  sent, and the reply came when one was awaited
    /// @retval NB_ERROR_FAILED        the request is shorter than 8 bytes, the packet was not written whole,
    ///                                the connection closed while the request waited, or requests are refused
    /// @retval NB_ERROR_NOT_STREAMING no reply came within the time-out
    NBErrorCode Transfer(std::span<uint8_t> request, UsbReplyTarget* reply, uint32_t timeoutMs);

    /// The reply dispatcher's delivery: the payload of a reply packet with `requestId`. A reply that no
    /// request waits for (late, unknown, or for a request that awaited none) changes nothing.
    void OnReply(std::span<const uint8_t> payload, uint32_t requestId);

    /// Ends every waiting request as failed; called when the connection closes.
    void CancelWaiting();
    /// Ends every waiting request as failed, and from now on fails every request at once, before it is sent: for
    /// a connection that its user has given up.
    void RefuseRequests();

    /// Requests that stand in the map now (sent and not yet finished).
    std::size_t PendingCount() const;

    static constexpr std::size_t m_s_requestIdBytes = 8;

private:
    enum class ReplyState
    {
        Waiting,
        Replied,
        Cancelled,
        Abandoned, ///< timed out, or awaiting nothing: a later reply is dropped
    };
    struct PendingReply
    {
        ReplyState state = ReplyState::Waiting;
        UsbReplyTarget* target = nullptr;
    };
    enum class WaitOutcome
    {
        Replied,
        Cancelled,
        TimedOut,
    };

    WaitOutcome WaitForReply(uint32_t timeoutMs, uint32_t requestId);
    void Remove(uint32_t requestId);

    WritePacket m_write;
    platform::Mutex m_mutex;                    ///< guards m_pending; waited for without limit
    platform::Semaphore m_replied;              ///< released once for every reply delivered or request cancelled
    std::map<uint32_t, PendingReply> m_pending; ///< guarded by m_mutex
    bool m_refusing = false;                    ///< guarded by m_mutex
};
} // namespace VDNB2
