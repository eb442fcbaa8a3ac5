#pragma once
// A simulated USB bus with trackers standing on it, free of platform code. Two sides:
// - the test's side: plug trackers (each with a peer, SimTrackerPeer.h), unplug and replug them, inject faults;
// - the system's side: what SetupAPI, CreateFileA, WinUSB and DeviceIoControl do with such trackers. The host
//   build's platform and the Windows build's stand-ins both call it, so a test is the same on both builds.
// System-side calls answer Win32 error codes (0 for success) and block exactly where the real calls block: a pipe
// read or a driver stream read waits until data comes, its pipe is aborted, its handle is closed or cancelled, or
// the tracker is unplugged.
//
// A WinUSB tracker is a device of its own, with the device path "\\?\usb#vid_2b6d&pid_0101#<serial>#{<class>}",
// three pipes on alternate setting 0 (index 0: OUT 0x01, index 1: data IN 0x81, index 2: image IN 0x82).
// Trackers behind the kernel driver share the driver's one device interface; each is known by its camera id.
#include "SimTrackerPeer.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VDNB2::sim
{
enum class SimTransport
{
    WinUsb,
    KernelDriver,
};

/// Win32 error codes that the system side answers.
namespace SimError
{
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t InvalidHandle = 6;
inline constexpr uint32_t NotReady = 21;
inline constexpr uint32_t SemTimeout = 121;
inline constexpr uint32_t GenFailure = 31;
inline constexpr uint32_t InvalidParameter = 87;
inline constexpr uint32_t InsufficientBuffer = 122;
inline constexpr uint32_t NoMoreItems = 259;
inline constexpr uint32_t OperationAborted = 995;
inline constexpr uint32_t InvalidFunction = 1;
inline constexpr uint32_t DeviceNotConnected = 1167;
} // namespace SimError

/// The kernel driver's I/O control codes.
namespace SimIoctl
{
inline constexpr uint32_t Transfer = 0x222004;
inline constexpr uint32_t StartStream = 0x222010;
inline constexpr uint32_t StopStream = 0x222014;
inline constexpr uint32_t CalibrationStart = 0x222018;
inline constexpr uint32_t CancelOperation = 0x22201C;
inline constexpr uint32_t BindStream = 0x222020;
inline constexpr uint32_t ReadStream = 0x222024;
inline constexpr uint32_t ListCameras = 0x22202C;
} // namespace SimIoctl

/// Stream kinds of the driver's bind request.
inline constexpr uint32_t kSimDataStream = 2;
inline constexpr uint32_t kSimImageStream = 3;

/// Interface class texts (lower case, with braces) as they stand in device paths.
inline constexpr const char* kSimKernelDriverClass = "{d8802ee3-e6fc-450d-af41-c4ba889add93}";
inline constexpr const char* kSimWinUsbClass = "{77cc4177-0542-4eda-bd2a-001997f10f4c}";
/// Path of the kernel driver's device interface.
inline constexpr const char* kSimKernelDriverPath =
    "\\\\?\\root#nimbra2drv#0000#{d8802ee3-e6fc-450d-af41-c4ba889add93}";

/// Which of a tracker's channels a fault applies to.
enum class SimChannel
{
    Reply, ///< answers to requests
    Data,  ///< messages on the data channel
    Image, ///< messages on the image channel
};

/// What goes wrong with one message the tracker sends. Fields combine; the default changes nothing.
struct SimFault
{
    /// The message leaves this much later (other messages of the channel go on meanwhile).
    std::chrono::milliseconds delay{0};
    /// The message is cut to this many bytes and framed as such (a short answer).
    std::optional<std::size_t> keepBytes;
    /// The byte at this offset of the message is flipped (all bits); ignored beyond the end.
    std::optional<std::size_t> corruptOffset;
    /// The packet's header sum is off by one.
    bool badSum = false;
    /// The packet's end bytes are wrong.
    bool badEnd = false;
    /// The reply packet carries another request id (the request's plus one). WinUSB only.
    bool wrongId = false;
    /// The message is never sent. A driver transfer that wanted a reply then fails with NotReady (after the
    /// delay).
    bool drop = false;

    static SimFault Delay(std::chrono::milliseconds delay) { return With(&SimFault::delay, delay); }
    static SimFault Short(std::size_t keepBytes) { return With(&SimFault::keepBytes, keepBytes); }
    static SimFault Corrupt(std::size_t offset) { return With(&SimFault::corruptOffset, offset); }
    static SimFault BadSum() { return With(&SimFault::badSum, true); }
    static SimFault BadEnd() { return With(&SimFault::badEnd, true); }
    static SimFault WrongId() { return With(&SimFault::wrongId, true); }
    static SimFault Drop() { return With(&SimFault::drop, true); }

private:
    /// The fault that changes only `field`.
    template <class Field, class Value> static SimFault With(Field SimFault::*field, Value value)
    {
        SimFault fault;
        fault.*field = value;
        return fault;
    }
};

/// Counts what a tracker has seen, for tests.
struct SimTrackerCounters
{
    uint64_t messages = 0;      ///< host messages handed to the peer
    uint64_t streamStarts = 0;  ///< start requests or control packets
    uint64_t streamStops = 0;   ///< stop requests or control packets
    uint64_t bytesFromHost = 0; ///< bytes written to the OUT pipe or sent with transfers
    uint64_t pendingReads = 0;  ///< reads blocked on this tracker's channels right now
    uint64_t heldReads = 0;     ///< of those, the reads that HoldReads keeps blocked right now
    uint64_t heldWrites = 0;    ///< writes to the OUT pipe that HoldWrites keeps waiting right now
    /// System-side handles that reach this tracker now: WinUSB file and interface handles, driver files bound to
    /// one of its streams.
    uint64_t openHandles = 0;
};

struct SimTrackerOptions
{
    SimTransport transport = SimTransport::WinUsb;
    /// WinUSB: the serial number in the device path.
    std::string serial = "SIM00001";
    /// Kernel driver: the camera id in the driver's list.
    uint32_t cameraId = 1;
};

class SimUsbBus;

/// A tracker on the bus. The handle stays usable after the tracker is taken off the bus (its calls then do
/// nothing); the bus keeps its own reference while the tracker stands on it.
class SimTracker
{
public:
    ~SimTracker();
    SimTracker(const SimTracker&) = delete;
    SimTracker& operator=(const SimTracker&) = delete;

    const SimTrackerOptions& Options() const { return m_options; }
    SimTrackerPeer& Peer() const { return *m_peer; }

    /// Pulls the cable: the peer is detached, pending reads fail, handles opened before stay dead for good and
    /// the device is gone from enumeration. Nothing when unplugged already.
    void Unplug();
    /// Plugs it in again: the peer starts from power-on and the device can be found and opened anew.
    void Replug();
    bool IsPlugged() const;

    /// The next `count` messages of `channel` suffer `fault` (replacing faults set before for that channel).
    /// `count` 0 clears them; kAlways keeps the fault until it is cleared.
    static constexpr uint32_t kAlways = UINT32_MAX;
    void SetFault(SimChannel channel, const SimFault& fault, uint32_t count = 1);

    /// Each read returns at most this many bytes, so one packet takes several reads (0: no limit).
    void SetSplitReads(std::size_t maxBytesPerRead);
    /// Each read takes as many waiting packets as fit in it, instead of one packet per read.
    void SetJoinPackets(bool join);
    /// The next `count` driver stream reads fail at once with GenFailure.
    void FailDriverReads(uint32_t count);
    /// The next `count` writes to the OUT pipe write nothing and fail with GenFailure.
    void FailWrites(uint32_t count);
    /// While held, the tracker's pipe reads (WinUSB) and driver stream reads hang, as with a driver that never
    /// completes them: reads that wait already and reads that begin stay blocked whatever would end them otherwise
    /// (a cancel, an abort, a closed or freed handle, the cable). Let go, each goes on as if it had just begun to
    /// wait, and so ends at once when it was cancelled meanwhile.
    void HoldReads(bool hold);
    /// While held, the tracker takes nothing from its OUT pipe, as a tracker that never accepts a transfer:
    /// writes wait until they are let go, or end as on a real pipe: aborted with OperationAborted (an abort
    /// of the pipe, a cancel or a closed handle), with DeviceNotConnected when the cable goes, or with
    /// SemTimeout once the pipe's transfer time-out has passed (WinUsbSetPipePolicy).
    void HoldWrites(bool hold);

    /// Puts raw bytes, framed or not, on a channel's pipe or stream as if the tracker had sent them.
    void SendRaw(SimChannel channel, std::span<const uint8_t> bytes);

    SimTrackerCounters Counters() const;
    /// Waits until at least `count` reads block on the tracker's channels; false after `timeout`.
    bool WaitForPendingReads(uint64_t count, std::chrono::milliseconds timeout) const;

private:
    friend class SimUsbBus;
    SimTracker(SimUsbBus& bus, std::shared_ptr<SimTrackerPeer> peer, SimTrackerOptions options);

    struct State;

    SimUsbBus& m_bus;
    std::shared_ptr<SimTrackerPeer> m_peer;
    SimTrackerOptions m_options;
    std::unique_ptr<State> m_state; ///< guarded by the bus's mutex
};

/// Holds a tracker's reads or writes (SimTracker::HoldReads, SimTracker::HoldWrites) until Release or the end of
/// the scope, however a test ends.
template <void (SimTracker::*Hold)(bool)> class SimHeld
{
public:
    explicit SimHeld(std::shared_ptr<SimTracker> tracker) : m_tracker(std::move(tracker))
    {
        ((*m_tracker).*Hold)(true);
    }
    ~SimHeld() { Release(); }
    SimHeld(const SimHeld&) = delete;
    SimHeld& operator=(const SimHeld&) = delete;
    void Release() { ((*m_tracker).*Hold)(false); }

private:
    std::shared_ptr<SimTracker> m_tracker;
};
using SimHeldReads = SimHeld<&SimTracker::HoldReads>;
using SimHeldWrites = SimHeld<&SimTracker::HoldWrites>;

/// A system-side handle: 0 is none.
using SimHandle = uint64_t;

/// What WinUsb_QueryPipe tells about a pipe.
struct SimPipeInfo
{
    uint32_t pipeType = 2; ///< bulk
    uint8_t pipeId = 0;
    uint16_t maximumPacketSize = 512;
    uint8_t interval = 0;
};

/// A network adapter of the simulated host, as the system lists it.
struct SimNetworkAdapter
{
    bool hasNameAndDescription = true;
    std::vector<uint8_t> physicalAddress; ///< at most 8 bytes
    uint32_t flags = 0x1;                 ///< the system's adapter flags
    uint32_t interfaceType = 6;           ///< 6: Ethernet
};

/// The bus. One per process.
class SimUsbBus
{
public:
    static SimUsbBus& Instance();

    // ---- The test's side ----

    /// Stands a tracker on the bus, plugged in, and attaches its peer. Throws std::invalid_argument when a
    /// tracker with the same serial number (WinUSB) or camera id (kernel driver) stands there already.
    std::shared_ptr<SimTracker> Plug(std::shared_ptr<SimTrackerPeer> peer, SimTrackerOptions options = {});
    /// Takes a tracker off the bus for good (detaching its peer when plugged).
    void Remove(const std::shared_ptr<SimTracker>& tracker);
    /// Takes every tracker off the bus.
    void RemoveAll();

    /// The host's network adapters (one Ethernet adapter until set), in the system's order.
    void SetNetworkAdapters(std::vector<SimNetworkAdapter> adapters);
    std::vector<SimNetworkAdapter> NetworkAdapters() const;

    // ---- The system's side ----

    /// Device paths of the present interfaces of a class: one per plugged WinUSB tracker in the order they were
    /// plugged, or the driver's single interface while a tracker stands plugged behind it.
    std::vector<std::string> InterfacePaths(SimTransport transport) const;

    /// CreateFileA on a device path; error FileNotFound when no present interface has it.
    SimHandle OpenFile(const std::string& path, uint32_t& error);
    /// CloseHandle: ends every blocked call on the handle (and on WinUSB handles made from it) with
    /// OperationAborted.
    uint32_t CloseFile(SimHandle file);
    /// CancelIoEx for every call: ends what blocks on the handle now with OperationAborted.
    uint32_t CancelIo(SimHandle file);

    uint32_t WinUsbInitialize(SimHandle file, SimHandle& usb);
    /// WinUsb_Free: ends what blocks on the handle with OperationAborted.
    uint32_t WinUsbFree(SimHandle usb);
    uint32_t WinUsbQueryPipe(SimHandle usb, uint8_t alternateSetting, uint8_t pipeIndex, SimPipeInfo& info);
    /// Writes to the OUT pipe. The bus frames out packets from the bytes written (a packet may span writes) and
    /// hands each to the peer before returning.
    uint32_t WinUsbWritePipe(SimHandle usb, uint8_t pipeId, std::span<const uint8_t> bytes, uint32_t& written);
    /// Reads from an IN pipe; blocks until bytes are there or the read is ended.
    uint32_t WinUsbReadPipe(SimHandle usb, uint8_t pipeId, std::span<uint8_t> buffer, uint32_t& read);
    /// Ends the reads pending on the pipe, or the writes on the OUT pipe, with OperationAborted.
    uint32_t WinUsbAbortPipe(SimHandle usb, uint8_t pipeId);
    /// WinUsb_SetPipePolicy. Only kSimPipeTransferTimeout is known: the milliseconds that a write to the OUT
    /// pipe waits for the tracker (0: without limit, the pipe's default). Reads do not use it.
    static constexpr uint32_t kSimPipeTransferTimeout = 3;
    uint32_t WinUsbSetPipePolicy(SimHandle usb, uint8_t pipeId, uint32_t policyType, uint32_t value);

    /// DeviceIoControl on a handle of the driver's interface, with the driver's codes (SimIoctl). Stream reads
    /// block until packets are there or the read is ended; a transfer blocks for the reply's delay, and the
    /// camera's cancel request ends such a wait with OperationAborted.
    uint32_t DeviceIoControl(SimHandle file, uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                             uint32_t& returned);

    /// The bus's inside, opaque here.
    class Impl;

private:
    friend class SimTracker;
    SimUsbBus();
    ~SimUsbBus();
    std::unique_ptr<Impl> m_impl;
};
} // namespace VDNB2::sim
