#pragma once
// The tracking records of one camera on their way from the data callback to the processing thread.
#include "camera/usb/UsbIncomingRecords.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace VDNB2
{
/// First in, first out, at most `kLimit` records: a new record pushes the oldest out. The record-ready event is
/// set while records are queued.
class TrackingRecordQueue
{
public:
    static constexpr std::size_t kLimit = 30;
    /// How long the data callback waits for the queue before it drops a record.
    static constexpr uint32_t m_s_pushTimeoutMs = 5000;

    TrackingRecordQueue();

    /// Appends `record`, dropping the oldest when kLimit are queued, and sets the record-ready event. Waits up to
    /// `timeoutMs` for the queue's mutex; false, with the record dropped, when it was not had.
    bool Push(const FrameResultRecord& record, uint32_t timeoutMs = m_s_pushTimeoutMs);
    /// Waits up to `timeoutMs` until a record is queued and the mutex is free, and takes the oldest record out;
    /// the event is reset when that emptied the queue. None on time-out.
    std::optional<FrameResultRecord> TakeOldest(uint32_t timeoutMs);
    /// Records queued now; waits up to `timeoutMs` for the mutex, none when it was not had.
    std::optional<std::size_t> Size(uint32_t timeoutMs) const;

    const platform::Event& RecordReady() const { return m_recordReady; }

private:
    platform::Mutex m_mutex;
    platform::Event m_recordReady;           ///< manual reset; set while m_records is not empty
    std::deque<FrameResultRecord> m_records; ///< guarded by m_mutex
};
} // namespace VDNB2
