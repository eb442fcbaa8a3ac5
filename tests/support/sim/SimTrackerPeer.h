#pragma once
// The line between the simulated bus and a simulated tracker's behaviour. The bus (SimUsbBus.h) does what the
// hardware and the system calls do: framing, pipes, the kernel driver's requests, blocking reads, faults. The peer
// does what the tracker's firmware does: it reads each host message and answers it, and sends messages of its own
// while it streams. A peer never sees packet framing, request ids of the WinUSB framing, or transfer headers of the
// kernel driver: only whole messages.
#include <cstdint>
#include <span>

namespace VDNB2::sim
{
/// Where a peer's messages go. The bus frames them for the tracker's transport and queues them on the right
/// pipe or stream, applying any fault that the test has set.
class SimTrackerSink
{
public:
    /// Answers the host message that is being handled. Only valid inside SimTrackerPeer::OnMessage; a second
    /// call replaces the first answer. Not calling it leaves the request without an answer.
    virtual void Reply(std::span<const uint8_t> message) = 0;
    /// Sends a message of the tracker's own accord on the data channel (the data pipe, or the driver's data
    /// stream). Any thread, any time between OnAttach and OnDetach. Whether a tracker sends while it does not
    /// stream is the peer's business: the bus sends whatever it is given.
    virtual void SendData(std::span<const uint8_t> message) = 0;
    /// Sends a message on the image channel (the image pipe, or the driver's image stream). As SendData.
    virtual void SendImage(std::span<const uint8_t> message) = 0;

protected:
    ~SimTrackerSink() = default;
};

/// Kernel-driver requests that carry no message, only the camera id.
enum class SimDriverNotice
{
    CalibrationStart,
    CancelOperation,
};

/// A tracker's behaviour. The bus calls each peer from one thread at a time (never two of its callbacks at
/// once), on the thread of the host call that caused it (the write to the OUT pipe, the driver request) or on
/// the thread that plugs or unplugs the tracker. A peer that streams runs a thread of its own and sends through
/// the sink; it must stop sending before OnDetach returns.
class SimTrackerPeer
{
public:
    virtual ~SimTrackerPeer() = default;

    /// The tracker is powered: plugged onto the bus, or plugged in again after an unplug. A tracker forgets
    /// everything when it loses power, so a peer starts from its power-on state here. `sink` stays valid until
    /// OnDetach returns.
    virtual void OnAttach(SimTrackerSink& sink) = 0;
    /// The tracker lost power (unplugged, or taken off the bus). Stop streaming; do not use the sink any more.
    virtual void OnDetach() = 0;

    /// One whole host message: the payload of a WinUSB request packet, or the message behind the kernel
    /// driver's transfer header. `message` holds exactly the bytes that arrived (it may be shorter than its
    /// own header claims). Answer through `sink.Reply` before returning, or not at all. `wantsReply` is false
    /// when the host asked for no answer (the driver's transfer with no reply room); the bus then discards a
    /// reply. On WinUSB the host always may read one, so it is true there.
    virtual void OnMessage(std::span<const uint8_t> message, bool wantsReply, SimTrackerSink& sink) = 0;

    /// The host started the stream (control packet with command 1, or the driver's start request).
    virtual void OnStreamStart() = 0;
    /// The host stopped the stream (control packet with command 2, or the driver's stop request).
    virtual void OnStreamStop() = 0;

    /// A kernel-driver request without a message. Most trackers ignore them.
    virtual void OnDriverNotice(SimDriverNotice notice) { static_cast<void>(notice); }
};
} // namespace VDNB2::sim
