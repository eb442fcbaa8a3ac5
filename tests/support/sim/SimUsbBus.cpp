/*
 * Answers the USB system calls of a host from trackers held in memory. Bytes the host writes are
 * cut into packets and handed to the tracker's peer; what the peer sends is framed, given any
 * fault that is set and queued on a channel, from which a blocking read copies it. One mutex
 * guards handles and tracker state, and waiters share a condition variable, so each checks its own
 * reason again on waking. Locks are taken in the order plug mutex, peer mutex, bus mutex; the peer
 * is called without the bus mutex, which its sink needs for sending.
 */
#include "SimUsbBus.h"
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace VDNB2::sim
{
namespace
{
using Clock = std::chrono::steady_clock;

/// Packet type of what a tracker sends of its own accord, on either channel.
constexpr uint8_t kStreamPacketType = 3;
// The same number means different things by direction: 1 is a reply towards the host and a control
// packet towards the tracker.
constexpr uint8_t kReplyPacketType = 1;
constexpr uint8_t kControlPacketType = 1;
constexpr uint8_t kRequestPacketType = 2;
// Sixteen header bytes before the payload and two end bytes after it.
constexpr std::size_t kFraming = 18;
// Camera id, a zero and the message length, four bytes each, then one byte of packet type: 4 + 4 +
// 4 + 1 = 13.
constexpr std::size_t kTransferHeaderSize = 13;
constexpr uint8_t kOutPipe = 0x01;
constexpr uint8_t kDataPipe = 0x81;
constexpr uint8_t kImagePipe = 0x82;
/// A tracker's buffer for one channel: what the host does not read beyond this is lost, as in a full FIFO.
constexpr std::size_t kChannelCapacity = 32u * 1024u * 1024u;

// Writes the low byte first whatever the machine's own order, and needs no alignment: 0x01020304
// becomes 04 03 02 01.
void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as a signed
// int would run into the sign bit. The caller makes sure that four bytes are there.
uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

// Adds the twelve bytes that stand before the sum itself; the payload is not covered. A request
// with no payload and id 0 gives 81 + 88 + 2 = 171.
uint32_t HeaderSum(const uint8_t* header)
{
    uint32_t sum = 0;
    for (int i = 0; i < 12; ++i)
    {
        sum += header[i];
    }
    return sum & 0xFFFFu;
}

/// Bytes that the tracker has sent, in a block that is used again once read.
struct Chunk
{
    std::unique_ptr<uint8_t[]> data;
    std::size_t size = 0;
    // Size of the block itself; it may be larger than `size` once the block is used again for a
    // smaller packet.
    std::size_t capacity = 0;
};

/// Bytes waiting on one channel, in the order they become due.
struct Channel
{
    // Packets with the same due time keep the order in which they were added, as a multimap
    // inserts behind equal keys.
    std::multimap<Clock::time_point, Chunk> delayed;
    std::deque<Chunk> ready;
    std::size_t frontOffset = 0; ///< bytes of ready.front() already read
    // Counts delayed and ready chunks alike. A chunk is taken off only when its last byte has been
    // read, so a half-read packet still counts in full.
    std::size_t queuedBytes = 0;
    /// Blocks of packets read already, kept so that a stream of large images does not allocate each anew.
    std::vector<Chunk> spare;
    static constexpr std::size_t m_s_spareBlocks = 4;

    // The spare blocks are kept, as they hold no waiting bytes.
    void Clear()
    {
        delayed.clear();
        ready.clear();
        frontOffset = 0;
        queuedBytes = 0;
    }

    /// A block of `size` bytes, from the spares when one is large enough.
    Chunk Block(std::size_t size)
    {
        for (auto it = spare.begin(); it != spare.end(); ++it)
        {
            if (it->capacity >= size)
            {
                // The first block that is large enough is taken. It still holds the bytes of an
                // older packet, so whoever asks for a block has to write all `size` bytes.
                Chunk chunk = std::move(*it);
                spare.erase(it);
                chunk.size = size;
                return chunk;
            }
        }
        return {std::make_unique_for_overwrite<uint8_t[]>(size), size, size};
    }

    /// One framed packet around `payload`.
    Chunk Frame(std::span<const uint8_t> payload, uint8_t type, uint32_t requestId, bool badSum, bool badEnd)
    {
        // Header at 0 to 15, payload from 16, end bytes last: a payload of 5 bytes makes 23, with
        // the end bytes at 21 and 22.
        Chunk chunk = Block(payload.size() + kFraming);
        uint8_t* packet = chunk.data.get();
        packet[0] = 'Q';
        packet[1] = 'X';
        packet[2] = type;
        packet[3] = 0;
        PutU32(&packet[4], static_cast<uint32_t>(payload.size()));
        PutU32(&packet[8], requestId);
        // The sum reads bytes 0 to 11, so it has to come after they are written. A bad sum is one
        // too high, which a reader that checks it can tell.
        PutU32(&packet[12], (HeaderSum(packet) + (badSum ? 1u : 0u)) & 0xFFFFu);
        // An empty span may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!payload.empty())
        {
            std::memcpy(&packet[16], payload.data(), payload.size());
        }
        // A bad end has its two bytes swapped; header, sum and length stay right, so the packet
        // fails at its end alone.
        packet[16 + payload.size()] = badEnd ? 'Q' : 'X';
        packet[17 + payload.size()] = badEnd ? 'X' : 'Q';
        return chunk;
    }

    void Add(Chunk chunk, Clock::time_point due)
    {
        // When the buffer is full the new chunk is lost and those already waiting stay. A chunk
        // that fills it exactly still fits.
        if (queuedBytes + chunk.size > kChannelCapacity)
        {
            return;
        }
        queuedBytes += chunk.size;
        // While others are delayed, even a chunk that is due now goes through the map. Those that
        // came due before it but have not been moved yet then stay ahead of it.
        if (due <= Clock::now() && delayed.empty())
        {
            ready.push_back(std::move(chunk));
        }
        else
        {
            delayed.emplace(due, std::move(chunk));
        }
    }

    // No timer moves packets: a reader calls this before it looks at `ready`, and sleeps until
    // NextDue when there is nothing to take.
    void MoveDue(Clock::time_point now)
    {
        while (!delayed.empty() && delayed.begin()->first <= now)
        {
            ready.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
    }

    std::optional<Clock::time_point> NextDue() const
    {
        return delayed.empty() ? std::nullopt : std::optional(delayed.begin()->first);
    }

    /// Copies waiting bytes into `buffer`: one packet (or what is left of it), or as many as fit when joining.
    std::size_t Take(std::span<uint8_t> buffer, std::size_t splitLimit, bool join)
    {
        // A split limit of 64 turns a packet of 100 bytes into reads of 64 and 36. When joining
        // without a limit, two such packets fill 200 bytes of a 256-byte buffer in one read.
        std::size_t limit = buffer.size();
        if (splitLimit != 0)
        {
            limit = std::min(limit, splitLimit);
        }
        std::size_t taken = 0;
        while (taken < limit && !ready.empty())
        {
            Chunk& front = ready.front();
            const std::size_t count = std::min(limit - taken, front.size - frontOffset);
            std::memcpy(buffer.data() + taken, front.data.get() + frontOffset, count);
            taken += count;
            frontOffset += count;
            // The packet is read to its end, so its bytes are released and the next one starts at
            // offset 0. Until then `frontOffset` lets the next read go on in the middle of it.
            if (frontOffset == front.size)
            {
                queuedBytes -= front.size;
                // At most four blocks are kept; a further one is freed by the pop. The move has to
                // come before the pop, which destroys the element.
                if (spare.size() < m_s_spareBlocks)
                {
                    spare.push_back(std::move(front));
                }
                ready.pop_front();
                frontOffset = 0;
                if (!join)
                {
                    break;
                }
            }
        }
        return taken;
    }
};

// A fault and the number of messages it still applies to; with 0 left it is not in force.
struct ChannelFault
{
    SimFault fault;
    uint32_t remaining = 0;
};

// What a host handle stands for. Cancels and aborts are counts and not flags: a waiting call
// remembers the count it began with and ends when it has changed, so a cancel stops the calls
// under way and not those that start later.
struct Handle
{
    enum class Kind
    {
        WinUsbFile,
        WinUsb,
        DriverFile,
    };
    Kind kind = Kind::WinUsbFile;
    std::shared_ptr<SimTracker> tracker; ///< WinUSB kinds: the device
    uint64_t epoch = 0;                  ///< WinUSB kinds: the device's plug epoch when opened
    SimHandle file = 0;                  ///< WinUsb: the file it was made from
    uint64_t cancels = 0;                ///< raised by CancelIo and by the close of the file
    bool fileClosed = false;             ///< WinUsb: the file it was made from is closed, so it is of no use any more
    uint64_t aborts[2] = {0, 0};         ///< per IN pipe: raised by WinUsb_AbortPipe
    uint64_t outAborts = 0;              ///< the OUT pipe's: raised by WinUsb_AbortPipe
    uint32_t outTimeoutMs = 0;           ///< the OUT pipe's transfer time-out; 0 waits without limit
    // DriverFile: the stream the handle is bound to.
    bool bound = false;
    uint32_t boundCamera = 0;
    uint32_t boundStream = 0;
    std::shared_ptr<SimTracker> boundTracker;
    uint64_t boundEpoch = 0;
};
} // namespace

/// A tracker's sink: replies are collected while its peer handles a message, the rest goes to the channels.
class TrackerSink final : public SimTrackerSink
{
public:
    TrackerSink(SimUsbBus::Impl& bus, SimTracker& tracker) : m_bus(bus), m_tracker(tracker) {}
    // An empty message is still an answer: the optional then holds an empty vector, and the host
    // gets a packet without payload.
    void Reply(std::span<const uint8_t> message) override { m_reply.emplace(message.begin(), message.end()); }
    void SendData(std::span<const uint8_t> message) override;
    void SendImage(std::span<const uint8_t> message) override;

    /// Used only by the thread that holds the tracker's peer mutex.
    std::optional<std::vector<uint8_t>> m_reply;

private:
    SimUsbBus::Impl& m_bus;
    SimTracker& m_tracker;
};

struct SimTracker::State
{
    // Cleared when the tracker is taken off the bus, after which Replug does nothing; `plugged`
    // may go off and on again.
    bool onBus = true;
    bool plugged = true;
    // Raised at each unplug, so that a handle from before stays dead after a replug. A handle
    // opened at epoch 1 finds 2 after the unplug, and still 2 once the tracker is back.
    uint64_t epoch = 1;
    // Carries the replies too: on WinUSB they share the data pipe with what the tracker sends by
    // itself, in the order they become due.
    Channel data;
    Channel image;
    // Indexed by the value of SimChannel, so replies have a fault of their own although they
    // travel on the data channel.
    ChannelFault faults[3];
    std::size_t splitLimit = 0;
    bool join = false;
    uint32_t failDriverReads = 0;
    uint32_t failWrites = 0;
    bool holdReads = false;
    bool holdWrites = false;
    uint64_t driverCancels = 0;    ///< raised by the driver's cancel request; ends a transfer that waits
    std::vector<uint8_t> outBytes; ///< written to the OUT pipe, not yet a whole packet
    SimTrackerCounters counters;
    std::unique_ptr<TrackerSink> sink;
    /// Serialises the calls into the peer; never taken while the bus's mutex is held.
    std::mutex peerMutex;
};

class SimUsbBus::Impl
{
public:
    /// Serialises plugging, unplugging and taking off, so that a peer is attached and detached in turn. Taken
    /// before any other lock.
    std::mutex m_plugMutex;
    // Guards the handles, the list of trackers and their State, apart from the collected reply,
    // which belongs to the peer mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    /// Told when a read begins or ends to block, for WaitForPendingReads alone.
    mutable std::condition_variable m_pendingChanged;
    std::vector<std::shared_ptr<SimTracker>> m_trackers; ///< in the order they were plugged
    std::map<SimHandle, Handle> m_handles;
    std::vector<SimNetworkAdapter> m_adapters = {{true, {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}, 0x1, 6}};
    // Numbers start above 0, which stands for no handle, and go up without reuse, so a closed
    // handle is not mistaken for a newer one.
    SimHandle m_nextHandle = 0x1000;

    static SimTracker::State& S(SimTracker& tracker) { return *tracker.m_state; }

    /// The channel's next fault, which it uses up; nothing when none is set. Caller holds m_mutex.
    static std::optional<SimFault> NextFault(SimTracker::State& state, SimChannel channel)
    {
        // A fault set with a count of 2 hits the next two messages and is then spent; one set with
        // kAlways is not counted down.
        ChannelFault& slot = state.faults[static_cast<int>(channel)];
        if (slot.remaining == 0)
        {
            return std::nullopt;
        }
        if (slot.remaining != SimTracker::kAlways)
        {
            --slot.remaining;
        }
        return slot.fault;
    }

    /// The part of `message` that a fault lets go out.
    static std::span<const uint8_t> Kept(std::span<const uint8_t> message, const SimFault& fault)
    {
        return fault.keepBytes && *fault.keepBytes < message.size() ? message.first(*fault.keepBytes) : message;
    }

    /// Queues a message of the tracker on a channel, framed, with the channel's next fault. Caller holds m_mutex.
    void Queue(SimTracker& tracker, SimChannel channel, std::span<const uint8_t> message, uint32_t requestId)
    {
        SimTracker::State& state = S(tracker);
        // A tracker without power sends nothing. The check comes before the fault is fetched, so a
        // message lost here does not use one up.
        if (!state.onBus || !state.plugged)
        {
            return;
        }
        const SimFault fault = NextFault(state, channel).value_or(SimFault{});
        // A dropped message has used up one count of the fault, since NextFault has run already.
        if (fault.drop)
        {
            return;
        }
        const std::span<const uint8_t> kept = Kept(message, fault);
        const uint8_t type = channel == SimChannel::Reply ? kReplyPacketType : kStreamPacketType;
        const uint32_t id = fault.wrongId ? requestId + 1 : requestId;
        Channel& target = channel == SimChannel::Image ? state.image : state.data;
        // The packet is framed around what is left after a cut, so its length and sum fit the
        // shortened payload and it arrives as a whole packet.
        Chunk chunk = target.Frame(kept, type, id, fault.badSum, fault.badEnd);
        // The byte is flipped after framing, and the sum covers only the header, so the framing
        // stays right and the message alone is wrong. Offsets beyond the kept part are ignored,
        // which spares the end bytes.
        if (fault.corruptOffset && *fault.corruptOffset < kept.size())
        {
            chunk.data[16 + *fault.corruptOffset] ^= 0xFFu;
        }
        target.Add(std::move(chunk), Clock::now() + fault.delay);
        m_changed.notify_all();
    }

    /// Keeps a write to the OUT pipe of `usb` waiting while the tracker's writes are held, until it ends as a
    /// pending transfer does; Ok once let go. Caller holds `lock`.
    uint32_t HoldWrite(std::unique_lock<std::mutex>& lock, SimHandle usb, SimTracker::State& state)
    {
        // The caller has just found this handle under the same lock, so it is there. Its values
        // are copied because the wait lets go of the lock, and the handle may be freed meanwhile;
        // after that it is looked up anew each time.
        const Handle* handle = FindWinUsb(usb);
        const uint64_t cancels = handle->cancels;
        const uint64_t aborts = handle->outAborts;
        const uint64_t epoch = handle->epoch;
        const uint32_t timeoutMs = handle->outTimeoutMs;
        // The end is fixed once, so that being woken for other reasons does not lengthen the
        // time-out.
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(timeoutMs);
        ++state.counters.heldWrites;
        uint32_t result = SimError::Ok;
        while (state.holdWrites)
        {
            const Handle* now = FindWinUsb(usb);
            if (now == nullptr || now->cancels != cancels || now->outAborts != aborts)
            {
                result = SimError::OperationAborted;
                break;
            }
            if (!state.plugged || state.epoch != epoch)
            {
                result = SimError::DeviceNotConnected;
                break;
            }
            // A time-out of 0 waits without limit. Otherwise a wait that runs out fails only if
            // the writes are still held; when they were let go at the same moment, the write goes
            // through.
            if (timeoutMs == 0)
            {
                m_changed.wait(lock);
            }
            else if (m_changed.wait_until(lock, due) == std::cv_status::timeout && state.holdWrites)
            {
                result = SimError::SemTimeout;
                break;
            }
        }
        --state.counters.heldWrites;
        return result;
    }

    // The pointer stays good while the lock is held, as a map does not move its entries when
    // others come or go. After a wait it has to be looked up again.
    Handle* Find(SimHandle handle)
    {
        auto it = m_handles.find(handle);
        return it == m_handles.end() ? nullptr : &it->second;
    }

    /// A WinUSB handle that can still be used; null otherwise.
    Handle* FindWinUsb(SimHandle handle)
    {
        Handle* found = Find(handle);
        return found != nullptr && found->kind == Handle::Kind::WinUsb && !found->fileClosed ? found : nullptr;
    }

    // An unplugged tracker is not found. Plug keeps camera ids distinct among kernel trackers, so
    // at most one can match. Caller holds m_mutex.
    std::shared_ptr<SimTracker> KernelTracker(uint32_t cameraId) const
    {
        for (const std::shared_ptr<SimTracker>& tracker : m_trackers)
        {
            if (tracker->m_options.transport == SimTransport::KernelDriver && tracker->m_options.cameraId == cameraId &&
                S(*tracker).plugged)
            {
                return tracker;
            }
        }
        return nullptr;
    }

    // The driver has one path for its cameras together, and that path is there while at least one
    // of them is plugged.
    bool AnyKernelTrackerPlugged() const
    {
        return std::any_of(m_trackers.begin(), m_trackers.end(),
                           [](const std::shared_ptr<SimTracker>& tracker) {
                               return tracker->m_options.transport == SimTransport::KernelDriver && S(*tracker).plugged;
                           });
    }

    // Used both to list the interfaces and to find the tracker again on opening, so a path from
    // the list leads back to its tracker. The serial is the part that tells trackers apart.
    static std::string WinUsbPath(const SimTracker& tracker)
    {
        return "\\\\?\\usb#vid_2b6d&pid_0101#" + tracker.m_options.serial + "#" + kSimWinUsbClass;
    }

    /// Blocks until bytes are there on `channel`, then copies them into `buffer`. Caller holds `lock`.
    /// `alive` tells whether the read may go on; it answers the error that ends it otherwise.
    template <typename Alive>
    uint32_t BlockingRead(std::unique_lock<std::mutex>& lock, SimTracker& tracker, Channel& channel,
                          std::span<uint8_t> buffer, uint32_t& read, Alive alive)
    {
        SimTracker::State& state = S(tracker);
        read = 0;
        // Counted from the entry of the call, also for a read that finds bytes at once.
        ++state.counters.pendingReads;
        m_pendingChanged.notify_all();
        uint32_t result = SimError::Ok;
        for (;;)
        {
            // A held read waits for its release alone. A cancel or an unplug in the meantime takes
            // effect after that, when `alive` is asked.
            if (state.holdReads)
            {
                ++state.counters.heldReads;
                m_pendingChanged.notify_all();
                m_changed.wait(lock, [&] { return !state.holdReads; });
                --state.counters.heldReads;
                m_pendingChanged.notify_all();
            }
            // Asked before bytes are taken, so a cancelled read leaves the waiting packets for the
            // next one.
            result = alive();
            if (result != SimError::Ok)
            {
                break;
            }
            channel.MoveDue(Clock::now());
            if (!channel.ready.empty())
            {
                read = static_cast<uint32_t>(channel.Take(buffer, state.splitLimit, state.join));
                break;
            }
            // Sleeps until the next delayed packet is due, or until a change is signalled. The
            // loop then starts over, so it does not matter why it woke, or whether another reader
            // took the bytes first.
            if (const std::optional<Clock::time_point> due = channel.NextDue())
            {
                m_changed.wait_until(lock, *due);
            }
            else
            {
                m_changed.wait(lock);
            }
        }
        --state.counters.pendingReads;
        m_pendingChanged.notify_all();
        return result;
    }

    // The peer mutex makes this wait for a callback that is under way. The bus mutex must be free:
    // the peer has to stop sending before OnDetach returns, and its thread may be waiting for that
    // mutex in SendData.
    void Detach(SimTracker& tracker)
    {
        SimTracker::State& state = S(tracker);
        std::lock_guard peerLock(state.peerMutex);
        tracker.m_peer->OnDetach();
    }

    void Attach(SimTracker& tracker)
    {
        SimTracker::State& state = S(tracker);
        std::lock_guard peerLock(state.peerMutex);
        tracker.m_peer->OnAttach(*state.sink);
    }

    /// Marks the tracker unplugged; true when it was plugged. Caller holds m_mutex.
    bool PullCable(SimTracker& tracker)
    {
        SimTracker::State& state = S(tracker);
        if (!state.plugged)
        {
            return false;
        }
        // Bytes not yet read are lost with the power, and so is half a packet from the host, which
        // would otherwise run into the first bytes written after a replug. Blocked calls are woken
        // to see that the tracker is gone. Faults and counters stay as they are.
        state.plugged = false;
        ++state.epoch;
        state.data.Clear();
        state.image.Clear();
        state.outBytes.clear();
        m_changed.notify_all();
        return true;
    }

    /// Hands one whole message to the peer and gives its reply. Caller holds no lock.
    std::optional<std::vector<uint8_t>> AskPeer(SimTracker& tracker, std::span<const uint8_t> message, bool wantsReply)
    {
        SimTracker::State& state = S(tracker);
        // Taken before the bus mutex, which is let go again before the peer is called, so that the
        // peer can send data while it handles the message.
        std::lock_guard peerLock(state.peerMutex);
        {
            std::lock_guard lock(m_mutex);
            // Asked after the peer mutex is taken, because the tracker may have been unplugged
            // while this call waited for it.
            if (!state.plugged)
            {
                return std::nullopt;
            }
            ++state.counters.messages;
        }
        state.sink->m_reply.reset();
        tracker.m_peer->OnMessage(message, wantsReply, *state.sink);
        std::optional<std::vector<uint8_t>> reply = std::move(state.sink->m_reply);
        // An optional that was moved from still counts as holding a value, so it is emptied by
        // hand.
        state.sink->m_reply.reset();
        return reply;
    }

    void Stream(SimTracker& tracker, bool start)
    {
        SimTracker::State& state = S(tracker);
        std::lock_guard peerLock(state.peerMutex);
        {
            std::lock_guard lock(m_mutex);
            if (!state.plugged)
            {
                return;
            }
            // Counts the requests that reach a plugged tracker, including a start while the stream
            // already runs; the peer is told of each.
            ++(start ? state.counters.streamStarts : state.counters.streamStops);
        }
        if (start)
        {
            tracker.m_peer->OnStreamStart();
        }
        else
        {
            tracker.m_peer->OnStreamStop();
        }
    }

    void Notice(SimTracker& tracker, SimDriverNotice notice)
    {
        std::lock_guard peerLock(S(tracker).peerMutex);
        tracker.m_peer->OnDriverNotice(notice);
    }

    /// A packet framed out of the bytes written to a tracker's OUT pipe.
    struct HostPacket
    {
        uint8_t type = 0;
        uint32_t requestId = 0;
        std::vector<uint8_t> payload;
    };

    /// Takes the whole packets from the front of the written bytes; noise and broken packets cost a byte each.
    static std::vector<HostPacket> TakeHostPackets(std::vector<uint8_t>& bytes)
    {
        std::vector<HostPacket> packets;
        std::size_t at = 0;
        // Less than 18 bytes cannot be a whole packet, so they stay for the next write.
        while (bytes.size() - at >= kFraming)
        {
            const uint8_t* p = bytes.data() + at;
            // A wrong mark or sum moves on by one byte and not by a whole packet, so a good packet
            // that begins inside the broken one is still found.
            if (p[0] != 'Q' || p[1] != 'X' || GetU32(p + 12) != HeaderSum(p))
            {
                ++at;
                continue;
            }
            const uint32_t length = GetU32(p + 4);
            // A length beyond the channel's size is taken for noise; otherwise the framing would
            // wait for that many bytes to come.
            if (length > kChannelCapacity)
            {
                ++at;
                continue;
            }
            // The packet has begun but is not all there. With a payload of 5 bytes, 20 written
            // bytes take nothing, and 3 more complete the 23.
            if (bytes.size() - at < length + kFraming)
            {
                break;
            }
            if (p[16 + length] != 'X' || p[17 + length] != 'Q')
            {
                ++at;
                continue;
            }
            packets.push_back({p[2], GetU32(p + 8), {p + 16, p + 16 + length}});
            at += length + kFraming;
        }
        // The bytes passed over are removed in one go, and the start of an unfinished packet moves
        // to the front.
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return packets;
    }
};

// What a tracker sends by itself answers no request, so its packet carries id 0. This takes the
// bus mutex, so it must not be called by a thread that holds it.
void TrackerSink::SendData(std::span<const uint8_t> message)
{
    std::lock_guard lock(m_bus.m_mutex);
    m_bus.Queue(m_tracker, SimChannel::Data, message, 0);
}

void TrackerSink::SendImage(std::span<const uint8_t> message)
{
    std::lock_guard lock(m_bus.m_mutex);
    m_bus.Queue(m_tracker, SimChannel::Image, message, 0);
}

// ---- SimTracker ----

SimTracker::SimTracker(SimUsbBus& bus, std::shared_ptr<SimTrackerPeer> peer, SimTrackerOptions options)
    : m_bus(bus), m_peer(std::move(peer)), m_options(std::move(options)), m_state(std::make_unique<State>())
{
    // Made after the state it is kept in, since it refers to this tracker.
    m_state->sink = std::make_unique<TrackerSink>(*bus.m_impl, *this);
}

// Stands here because destroying the unique_ptr needs the complete State, which is defined above.
SimTracker::~SimTracker() = default;

void SimTracker::Unplug()
{
    SimUsbBus::Impl& bus = *m_bus.m_impl;
    // Held until the peer is detached, so that a replug from another thread cannot attach it in
    // between.
    std::lock_guard plugLock(bus.m_plugMutex);
    {
        std::lock_guard lock(bus.m_mutex);
        // A tracker that is already unplugged returns here, so OnDetach is not called twice for
        // one OnAttach.
        if (!bus.PullCable(*this))
        {
            return;
        }
    }
    bus.Detach(*this);
}

void SimTracker::Replug()
{
    SimUsbBus::Impl& bus = *m_bus.m_impl;
    std::lock_guard plugLock(bus.m_plugMutex);
    {
        std::lock_guard lock(bus.m_mutex);
        if (!m_state->onBus || m_state->plugged)
        {
            return;
        }
        // Set before the peer is attached, so that messages it sends from OnAttach are queued and
        // not thrown away. The epoch was raised by the unplug and is left alone, so older handles
        // stay dead.
        m_state->plugged = true;
        bus.m_changed.notify_all();
    }
    bus.Attach(*this);
}

bool SimTracker::IsPlugged() const
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    return m_state->plugged;
}

void SimTracker::SetFault(SimChannel channel, const SimFault& fault, uint32_t count)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    // Takes the place of an earlier fault on that channel with what was left of its count; a count
    // of 0 switches faults off there.
    m_state->faults[static_cast<int>(channel)] = {fault, count};
}

void SimTracker::SetSplitReads(std::size_t maxBytesPerRead)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    // A limit of 0 lets a read take as much as its buffer holds.
    m_state->splitLimit = maxBytesPerRead;
}

void SimTracker::SetJoinPackets(bool join)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    m_state->join = join;
}

void SimTracker::FailDriverReads(uint32_t count)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    m_state->failDriverReads = count;
    m_bus.m_impl->m_changed.notify_all();
}

void SimTracker::FailWrites(uint32_t count)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    m_state->failWrites = count;
}

void SimTracker::HoldWrites(bool hold)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    m_state->holdWrites = hold;
    m_bus.m_impl->m_changed.notify_all();
}

void SimTracker::HoldReads(bool hold)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    m_state->holdReads = hold;
    m_bus.m_impl->m_changed.notify_all();
}

// Queues the bytes as they are, without framing and without using up a fault, so a test can send
// noise or half a packet. They are one chunk to the reader, and anything but the image channel
// goes to the data channel.
void SimTracker::SendRaw(SimChannel channel, std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    if (!m_state->onBus || !m_state->plugged)
    {
        return;
    }
    Channel& target = channel == SimChannel::Image ? m_state->image : m_state->data;
    Chunk chunk = target.Block(bytes.size());
    std::copy(bytes.begin(), bytes.end(), chunk.data.get());
    target.Add(std::move(chunk), Clock::now());
    m_bus.m_impl->m_changed.notify_all();
}

SimTrackerCounters SimTracker::Counters() const
{
    std::lock_guard lock(m_bus.m_impl->m_mutex);
    SimTrackerCounters counters = m_state->counters;
    for (const auto& [id, handle] : m_bus.m_impl->m_handles)
    {
        // Handles are counted from the table at the time of the call. A WinUSB file and the
        // interface handle made from it count as two; a driver file counts only once it is bound
        // to a stream of this tracker.
        const bool winUsb = handle.kind != Handle::Kind::DriverFile && handle.tracker.get() == this;
        const bool driverStream = handle.kind == Handle::Kind::DriverFile && handle.boundTracker.get() == this;
        if (winUsb || driverStream)
        {
            ++counters.openHandles;
        }
    }
    return counters;
}

bool SimTracker::WaitForPendingReads(uint64_t count, std::chrono::milliseconds timeout) const
{
    SimUsbBus::Impl& bus = *m_bus.m_impl;
    std::unique_lock lock(bus.m_mutex);
    // Lets a test make sure that its reader has entered the read before it goes on. More reads
    // than asked for also satisfy it, and the result is false when the time runs out.
    return bus.m_pendingChanged.wait_for(lock, timeout, [&] { return m_state->counters.pendingReads >= count; });
}

// ---- SimUsbBus: the test's side ----

SimUsbBus::SimUsbBus() : m_impl(std::make_unique<Impl>()) {}
SimUsbBus::~SimUsbBus() = default;

SimUsbBus& SimUsbBus::Instance()
{
    // Never destroyed: reader threads that a test leaves blocked may still look at it while the process ends.
    static SimUsbBus* const bus = new SimUsbBus();
    return *bus;
}

std::shared_ptr<SimTracker> SimUsbBus::Plug(std::shared_ptr<SimTrackerPeer> peer, SimTrackerOptions options)
{
    if (!peer)
    {
        throw std::invalid_argument("a simulated tracker needs a peer");
    }
    std::shared_ptr<SimTracker> tracker(new SimTracker(*this, std::move(peer), std::move(options)));
    std::lock_guard plugLock(m_impl->m_plugMutex);
    {
        std::lock_guard lock(m_impl->m_mutex);
        for (const std::shared_ptr<SimTracker>& other : m_impl->m_trackers)
        {
            const SimTrackerOptions& a = other->m_options;
            const SimTrackerOptions& b = tracker->m_options;
            // A WinUSB tracker is known by its serial and a kernel one by its camera id, so equal
            // values on different transports do not clash. An unplugged tracker is still on the
            // list and keeps its name taken.
            if (a.transport == b.transport &&
                (b.transport == SimTransport::WinUsb ? a.serial == b.serial : a.cameraId == b.cameraId))
            {
                throw std::invalid_argument("a simulated tracker of that name stands on the bus already");
            }
        }
        m_impl->m_trackers.push_back(tracker);
        m_impl->m_changed.notify_all();
    }
    // Outside the bus mutex, as the peer may send from OnAttach, and still under the plug mutex,
    // so that an unplug cannot detach it first.
    m_impl->Attach(*tracker);
    return tracker;
}

void SimUsbBus::Remove(const std::shared_ptr<SimTracker>& tracker)
{
    if (!tracker)
    {
        return;
    }
    bool wasPlugged = false;
    std::lock_guard plugLock(m_impl->m_plugMutex);
    {
        std::lock_guard lock(m_impl->m_mutex);
        auto it = std::find(m_impl->m_trackers.begin(), m_impl->m_trackers.end(), tracker);
        if (it == m_impl->m_trackers.end())
        {
            return;
        }
        // A tracker that was unplugged before has had its OnDetach already, so the result decides
        // whether the peer is told below.
        wasPlugged = m_impl->PullCable(*tracker);
        tracker->m_state->onBus = false;
        m_impl->m_trackers.erase(it);
        // Handles still name the tracker; they are dead from the epoch change, and keep it alive until closed.
    }
    if (wasPlugged)
    {
        m_impl->Detach(*tracker);
    }
}

void SimUsbBus::RemoveAll()
{
    // Works on a copy, since Remove changes the list and takes the bus mutex itself, which cannot
    // be locked twice by one thread. A tracker removed meanwhile is skipped by Remove.
    std::vector<std::shared_ptr<SimTracker>> trackers;
    {
        std::lock_guard lock(m_impl->m_mutex);
        trackers = m_impl->m_trackers;
    }
    for (const std::shared_ptr<SimTracker>& tracker : trackers)
    {
        Remove(tracker);
    }
}

void SimUsbBus::SetNetworkAdapters(std::vector<SimNetworkAdapter> adapters)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_adapters = std::move(adapters);
}

std::vector<SimNetworkAdapter> SimUsbBus::NetworkAdapters() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_adapters;
}

// ---- SimUsbBus: the system's side ----

std::vector<std::string> SimUsbBus::InterfacePaths(SimTransport transport) const
{
    std::lock_guard lock(m_impl->m_mutex);
    std::vector<std::string> paths;
    if (transport == SimTransport::KernelDriver)
    {
        // One path however many cameras are plugged; ListCameras tells them apart. WinUSB trackers
        // below have a path each.
        if (m_impl->AnyKernelTrackerPlugged())
        {
            paths.emplace_back(kSimKernelDriverPath);
        }
        return paths;
    }
    for (const std::shared_ptr<SimTracker>& tracker : m_impl->m_trackers)
    {
        if (tracker->m_options.transport == SimTransport::WinUsb && tracker->m_state->plugged)
        {
            paths.push_back(Impl::WinUsbPath(*tracker));
        }
    }
    return paths;
}

namespace
{
// Lengths have to agree as well. Only the letters A to Z are folded, so the result does not depend
// on the locale.
bool SamePath(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y)
                      {
                          const auto lower = [](char c)
                          { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                          return lower(x) == lower(y);
                      });
}
} // namespace

SimHandle SimUsbBus::OpenFile(const std::string& path, uint32_t& error)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle handle;
    if (SamePath(path, kSimKernelDriverPath) && m_impl->AnyKernelTrackerPlugged())
    {
        // A driver file belongs to no tracker yet; BindStream ties it to a camera and a stream
        // later.
        handle.kind = Handle::Kind::DriverFile;
    }
    else
    {
        auto it = std::find_if(m_impl->m_trackers.begin(), m_impl->m_trackers.end(),
                               [&](const std::shared_ptr<SimTracker>& tracker)
                               {
                                   return tracker->m_options.transport == SimTransport::WinUsb &&
                                          tracker->m_state->plugged && SamePath(path, Impl::WinUsbPath(*tracker));
                               });
        if (it == m_impl->m_trackers.end())
        {
            error = SimError::FileNotFound;
            return 0;
        }
        handle.kind = Handle::Kind::WinUsbFile;
        handle.tracker = *it;
        // The handle is good for this plugging only, as calls through it compare the epoch with
        // the tracker's.
        handle.epoch = (*it)->m_state->epoch;
    }
    const SimHandle id = m_impl->m_nextHandle++;
    m_impl->m_handles.emplace(id, handle);
    error = SimError::Ok;
    return id;
}

uint32_t SimUsbBus::CloseFile(SimHandle file)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle* handle = m_impl->Find(file);
    // A handle made by WinUsbInitialize is given back through WinUsbFree and is refused here.
    if (handle == nullptr || handle->kind == Handle::Kind::WinUsb)
    {
        return SimError::InvalidHandle;
    }
    for (auto& [id, other] : m_impl->m_handles)
    {
        // Interface handles made from the file stay in the table until they are freed, but can no
        // longer be used. Raising their count ends the reads and held writes that wait on them.
        if (other.kind == Handle::Kind::WinUsb && other.file == file)
        {
            ++other.cancels;
            other.fileClosed = true;
        }
    }
    m_impl->m_handles.erase(file);
    m_impl->m_changed.notify_all();
    return SimError::Ok;
}

uint32_t SimUsbBus::CancelIo(SimHandle file)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle* handle = m_impl->Find(file);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    // Calls waiting through this handle see the changed count and end with OperationAborted; a
    // call made afterwards starts from the new count.
    ++handle->cancels;
    m_impl->m_changed.notify_all();
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbInitialize(SimHandle file, SimHandle& usb)
{
    std::lock_guard lock(m_impl->m_mutex);
    usb = 0;
    Handle* handle = m_impl->Find(file);
    if (handle == nullptr || handle->kind != Handle::Kind::WinUsbFile)
    {
        return SimError::InvalidHandle;
    }
    // After an unplug and replug the tracker is plugged again, but the epoch shows that the file
    // was opened before.
    if (!handle->tracker->m_state->plugged || handle->tracker->m_state->epoch != handle->epoch)
    {
        return SimError::DeviceNotConnected;
    }
    // The copy brings the tracker and the epoch along, so the interface handle goes dead together
    // with its file's plugging. Its cancel count is its own and starts at 0.
    Handle made = *handle;
    made.kind = Handle::Kind::WinUsb;
    made.file = file;
    made.cancels = 0;
    usb = m_impl->m_nextHandle++;
    m_impl->m_handles.emplace(usb, made);
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbFree(SimHandle usb)
{
    std::lock_guard lock(m_impl->m_mutex);
    // Looked up with Find, because FindWinUsb hides a handle whose file is closed, and such a
    // handle still has to be freed.
    Handle* handle = m_impl->Find(usb);
    if (handle == nullptr || handle->kind != Handle::Kind::WinUsb)
    {
        return SimError::InvalidHandle;
    }
    m_impl->m_handles.erase(usb);
    m_impl->m_changed.notify_all();
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbQueryPipe(SimHandle usb, uint8_t alternateSetting, uint8_t pipeIndex, SimPipeInfo& info)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle* handle = m_impl->FindWinUsb(usb);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    static constexpr uint8_t kPipeIds[3] = {kOutPipe, kDataPipe, kImagePipe};
    // A caller can count the index up until it gets NoMoreItems: 0 is the OUT pipe, 1 the data
    // pipe and 2 the image pipe.
    if (alternateSetting != 0 || pipeIndex >= 3)
    {
        return SimError::NoMoreItems;
    }
    info = SimPipeInfo{};
    info.pipeId = kPipeIds[pipeIndex];
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbWritePipe(SimHandle usb, uint8_t pipeId, std::span<const uint8_t> bytes, uint32_t& written)
{
    written = 0;
    std::shared_ptr<SimTracker> tracker;
    std::vector<Impl::HostPacket> packets;
    {
        // The bytes are stored and cut into packets under the lock; the peer is called after this
        // block, when the lock is free.
        std::unique_lock lock(m_impl->m_mutex);
        Handle* handle = m_impl->FindWinUsb(usb);
        if (handle == nullptr)
        {
            return SimError::InvalidHandle;
        }
        if (pipeId != kOutPipe)
        {
            return SimError::InvalidParameter;
        }
        tracker = handle->tracker;
        SimTracker::State& state = *tracker->m_state;
        if (!state.plugged || state.epoch != handle->epoch)
        {
            return SimError::DeviceNotConnected;
        }
        // A failed write leaves nothing on the pipe, so the same bytes can be written again.
        if (state.failWrites > 0)
        {
            --state.failWrites;
            return SimError::GenFailure;
        }
        if (state.holdWrites)
        {
            // The lock may be let go in here and the handle freed, so from now on only `tracker`
            // and `state` are used.
            const uint32_t held = m_impl->HoldWrite(lock, usb, state);
            if (held != SimError::Ok)
            {
                return held;
            }
        }
        state.counters.bytesFromHost += bytes.size();
        state.outBytes.insert(state.outBytes.end(), bytes.begin(), bytes.end());
        packets = Impl::TakeHostPackets(state.outBytes);
    }
    // The bytes count as written even if they end in the middle of a packet; the rest is expected
    // with a later write.
    written = static_cast<uint32_t>(bytes.size());
    for (const Impl::HostPacket& packet : packets)
    {
        // A control packet has a payload of one byte, 1 to start the stream and 2 to stop it;
        // other values are passed over.
        if (packet.type == kControlPacketType && packet.payload.size() == 1)
        {
            if (packet.payload[0] == 1 || packet.payload[0] == 2)
            {
                m_impl->Stream(*tracker, packet.payload[0] == 1);
            }
        }
        else if (packet.type == kRequestPacketType)
        {
            // The peer answers before the write returns, so without a delay the reply is already
            // waiting when the host starts to read.
            std::optional<std::vector<uint8_t>> reply = m_impl->AskPeer(*tracker, packet.payload, true);
            if (reply)
            {
                std::lock_guard lock(m_impl->m_mutex);
                // The reply carries the id of its request, by which the host can match the two. If
                // the tracker was unplugged meanwhile, Queue discards it.
                m_impl->Queue(*tracker, SimChannel::Reply, *reply, packet.requestId);
            }
        }
    }
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbReadPipe(SimHandle usb, uint8_t pipeId, std::span<uint8_t> buffer, uint32_t& read)
{
    read = 0;
    std::unique_lock lock(m_impl->m_mutex);
    Handle* handle = m_impl->FindWinUsb(usb);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    if (pipeId != kDataPipe && pipeId != kImagePipe)
    {
        return SimError::InvalidParameter;
    }
    const int pipe = pipeId == kDataPipe ? 0 : 1;
    // The read holds the tracker: the handle may be closed meanwhile.
    const std::shared_ptr<SimTracker> tracker = handle->tracker;
    SimTracker::State& state = *tracker->m_state;
    // These are the values at the start of the read; the check below ends it as soon as one of
    // them no longer fits.
    const uint64_t epoch = handle->epoch;
    const uint64_t cancels = handle->cancels;
    const uint64_t aborts = handle->aborts[pipe];
    return m_impl->BlockingRead(lock, *tracker, pipe == 0 ? state.data : state.image, buffer, read,
                                [&]() -> uint32_t
                                {
                                    Handle* now = m_impl->FindWinUsb(usb);
                                    // A closed or aborted handle is reported as aborted even if
                                    // the tracker is gone too, since this is asked first.
                                    if (now == nullptr || now->cancels != cancels || now->aborts[pipe] != aborts)
                                    {
                                        return SimError::OperationAborted;
                                    }
                                    if (!state.plugged || state.epoch != epoch)
                                    {
                                        return SimError::DeviceNotConnected;
                                    }
                                    return SimError::Ok;
                                });
}

uint32_t SimUsbBus::WinUsbAbortPipe(SimHandle usb, uint8_t pipeId)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle* handle = m_impl->FindWinUsb(usb);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    if (pipeId == kDataPipe || pipeId == kImagePipe)
    {
        // The two IN pipes count separately, so aborting the data pipe leaves a read on the image
        // pipe waiting.
        ++handle->aborts[pipeId == kDataPipe ? 0 : 1];
        m_impl->m_changed.notify_all();
    }
    else if (pipeId == kOutPipe)
    {
        ++handle->outAborts;
        m_impl->m_changed.notify_all();
    }
    else
    {
        return SimError::InvalidParameter;
    }
    return SimError::Ok;
}

uint32_t SimUsbBus::WinUsbSetPipePolicy(SimHandle usb, uint8_t pipeId, uint32_t policyType, uint32_t value)
{
    std::lock_guard lock(m_impl->m_mutex);
    Handle* handle = m_impl->FindWinUsb(usb);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    if ((pipeId != kOutPipe && pipeId != kDataPipe && pipeId != kImagePipe) || policyType != kSimPipeTransferTimeout)
    {
        return SimError::InvalidParameter;
    }
    // The time-out is kept for the OUT pipe, where a held write obeys it; reads wait without a
    // limit.
    if (pipeId == kOutPipe)
    {
        handle->outTimeoutMs = value;
    }
    return SimError::Ok;
}

uint32_t SimUsbBus::DeviceIoControl(SimHandle file, uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output, uint32_t& returned)
{
    returned = 0;
    std::unique_lock lock(m_impl->m_mutex);
    Handle* handle = m_impl->Find(file);
    if (handle == nullptr)
    {
        return SimError::InvalidHandle;
    }
    if (handle->kind != Handle::Kind::DriverFile)
    {
        return SimError::InvalidFunction;
    }
    const uint64_t cancels = handle->cancels;

    // Handled before the input is looked at, as it names no camera.
    if (code == SimIoctl::ListCameras)
    {
        std::size_t count = 0;
        for (const std::shared_ptr<SimTracker>& tracker : m_impl->m_trackers)
        {
            // Ids that do not fit whole are left out: an output of 10 bytes takes two ids, and 8
            // is returned.
            if (tracker->m_options.transport == SimTransport::KernelDriver && tracker->m_state->plugged &&
                (count + 1) * 4 <= output.size())
            {
                PutU32(output.data() + count * 4, tracker->m_options.cameraId);
                ++count;
            }
        }
        returned = static_cast<uint32_t>(count * 4);
        return SimError::Ok;
    }
    // The requests from here on begin with the camera id.
    if (input.size() < 4)
    {
        return SimError::InvalidParameter;
    }
    const uint32_t cameraId = GetU32(input.data());

    if (code == SimIoctl::ReadStream)
    {
        if (!handle->bound || handle->boundCamera != cameraId)
        {
            return SimError::InvalidParameter;
        }
        // The read goes to the tracker found when binding, and this copy keeps it alive if the
        // handle is closed. A tracker that was replugged has another epoch, so the handle has to
        // be bound again.
        const std::shared_ptr<SimTracker> tracker = handle->boundTracker;
        SimTracker::State& state = *tracker->m_state;
        const uint64_t epoch = handle->boundEpoch;
        if (!state.plugged || state.epoch != epoch)
        {
            return SimError::DeviceNotConnected;
        }
        if (state.failDriverReads > 0)
        {
            --state.failDriverReads;
            return SimError::GenFailure;
        }
        Channel& channel = handle->boundStream == kSimDataStream ? state.data : state.image;
        return m_impl->BlockingRead(lock, *tracker, channel, output, returned,
                                    [&]() -> uint32_t
                                    {
                                        // Looked up again after each wait, since the file may have
                                        // been closed by another thread.
                                        Handle* now = m_impl->Find(file);
                                        if (now == nullptr || now->cancels != cancels)
                                        {
                                            return SimError::OperationAborted;
                                        }
                                        if (!state.plugged || state.epoch != epoch)
                                        {
                                            return SimError::DeviceNotConnected;
                                        }
                                        return SimError::Ok;
                                    });
    }

    const std::shared_ptr<SimTracker> tracker = m_impl->KernelTracker(cameraId);
    if (!tracker)
    {
        return SimError::DeviceNotConnected;
    }
    SimTracker::State& state = *tracker->m_state;
    const uint64_t epoch = state.epoch;

    switch (code)
    {
    case SimIoctl::BindStream:
    {
        if (input.size() < 8)
        {
            return SimError::InvalidParameter;
        }
        const uint32_t stream = GetU32(input.data() + 4);
        if (stream != kSimDataStream && stream != kSimImageStream)
        {
            return SimError::InvalidParameter;
        }
        // Binding again replaces the earlier stream; a read already waiting goes on with the one
        // it started on.
        handle->bound = true;
        handle->boundCamera = cameraId;
        handle->boundStream = stream;
        handle->boundTracker = tracker;
        handle->boundEpoch = epoch;
        return SimError::Ok;
    }
    case SimIoctl::StartStream:
    case SimIoctl::StopStream:
        // Stream takes the peer mutex and then the bus mutex itself, so keeping the lock here
        // would block this thread for good.
        lock.unlock();
        m_impl->Stream(*tracker, code == SimIoctl::StartStream);
        return SimError::Ok;
    case SimIoctl::CalibrationStart:
    case SimIoctl::CancelOperation:
        if (code == SimIoctl::CancelOperation)
        {
            // Raised before the peer is told, so that a transfer waiting out its delay ends
            // without depending on the peer.
            ++state.driverCancels;
            m_impl->m_changed.notify_all();
        }
        lock.unlock();
        m_impl->Notice(*tracker, code == SimIoctl::CalibrationStart ? SimDriverNotice::CalibrationStart
                                                                    : SimDriverNotice::CancelOperation);
        return SimError::Ok;
    case SimIoctl::Transfer:
        break;
    default:
        return SimError::InvalidFunction;
    }

    // A transfer: the header, then the message; the reply is the request's output.
    if (input.size() < kTransferHeaderSize)
    {
        return SimError::InvalidParameter;
    }
    // The header: camera id, 0, message length, packet type 2 (a request).
    const uint32_t length = GetU32(input.data() + 8);
    // The input has at least 13 bytes here, so the subtraction cannot wrap. With 20 bytes of input
    // the message may be up to 7 long; bytes behind it are ignored.
    if (GetU32(input.data() + 4) != 0 || input[12] != kRequestPacketType || length > input.size() - kTransferHeaderSize)
    {
        return SimError::InvalidParameter;
    }
    const std::span<const uint8_t> message = input.subspan(kTransferHeaderSize, length);
    const bool wantsReply = !output.empty();
    // Read before the lock is let go, so that a cancel during the peer's answer is noticed too.
    const uint64_t driverCancels = state.driverCancels;
    state.counters.bytesFromHost += message.size();
    lock.unlock();
    std::optional<std::vector<uint8_t>> reply = m_impl->AskPeer(*tracker, message, wantsReply);
    lock.lock();
    // The driver answers late, or gives up waiting for an answer that never comes, at the fault's delay.
    std::optional<SimFault> fault;
    // A fault is used up only by an answer that the host is waiting for; otherwise it stays for a
    // later one.
    if (reply && wantsReply)
    {
        fault = Impl::NextFault(state, SimChannel::Reply);
    }
    const std::chrono::milliseconds delay = fault ? fault->delay : std::chrono::milliseconds(0);
    const Clock::time_point due = Clock::now() + delay;
    // Wakes early for any change on the bus, checks whether the transfer still stands, and
    // otherwise sleeps on until `due`.
    while (Clock::now() < due)
    {
        Handle* now = m_impl->Find(file);
        if (now == nullptr || now->cancels != cancels || state.driverCancels != driverCancels)
        {
            return SimError::OperationAborted;
        }
        if (!state.plugged || state.epoch != epoch)
        {
            return SimError::DeviceNotConnected;
        }
        m_impl->m_changed.wait_until(lock, due);
    }
    // Without a delay the loop does not run, so an unplug during the peer's answer is noticed
    // here.
    if (!state.plugged || state.epoch != epoch)
    {
        return SimError::DeviceNotConnected;
    }
    if (!wantsReply)
    {
        return SimError::Ok;
    }
    // No answer and a dropped one look the same to the host, except that a dropped one first takes
    // up the fault's delay.
    if (!reply || (fault && fault->drop))
    {
        return SimError::NotReady;
    }
    std::vector<uint8_t>& answer = *reply;
    // There is no packet framing on this path, so the faults that spoil sum, end or id change
    // nothing here; cutting and corrupting work as on the channels.
    if (fault)
    {
        answer.resize(Impl::Kept(answer, *fault).size());
        if (fault->corruptOffset && *fault->corruptOffset < answer.size())
        {
            answer[*fault->corruptOffset] ^= 0xFFu;
        }
    }
    // An answer longer than the host's buffer is cut to fit, and `returned` tells how much was
    // copied.
    const std::size_t count = std::min(answer.size(), output.size());
    std::memcpy(output.data(), answer.data(), count);
    returned = static_cast<uint32_t>(count);
    return SimError::Ok;
}
} // namespace VDNB2::sim
