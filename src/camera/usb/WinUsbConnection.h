#pragma once
// One tracker served by WinUSB: the OUT pipe for requests, and two IN pipes (data and image), each read by
// a thread of its own that frames packets. Three dispatcher threads hand the packets on: data and images to
// the camera's callbacks, replies to the waiting requests.
#include "camera/usb/BlockingQueue.h"
#include "camera/usb/CallGate.h"
#include "camera/usb/UsbMessageCallback.h"
#include "camera/usb/UsbOpenError.h"
#include "camera/usb/UsbPacket.h"
#include "camera/usb/UsbRequests.h"
#include "camera/usb/UsbSpareBytes.h"
#include "camera/usb/WorkerThread.h"
#include "nimbra2.h"
#include "platform/Mutex.h"
#include "platform/Usb.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace VDNB2
{
/// The pipes of a tracker, by their index on alternate setting 0.
namespace WinUsbPipeIndex
{
inline constexpr uint8_t Out = 0;   ///< host to tracker: requests and control packets
inline constexpr uint8_t Data = 1;  ///< replies, tracking records and reports
inline constexpr uint8_t Image = 2; ///< images
} // namespace WinUsbPipeIndex

class WinUsbConnection
{
public:
    /// Bytes asked of each read of the data pipe, and the data pipe's receive buffer to begin with.
    static constexpr std::size_t m_s_dataReadBytes = std::size_t{64} * 1024;
    static constexpr std::size_t m_s_imageReadBytes = std::size_t{16} * 1024;
    /// The image pipe's receive buffer holds a whole image without growing.
    static constexpr std::size_t m_s_imageBufferBytes = std::size_t{16} * 1024 * 1024;
    /// Within a packet, a reader looks at its stop event once in this many reads.
    static constexpr std::size_t m_s_readsPerStopLook = 64;
    /// The pause between the readers' start and the start control packet.
    static constexpr uint32_t m_s_openSettleMs = 500;
    /// A tracker takes a control packet or a request at once and answers later on the data pipe: a write that
    /// it has not taken within this time fails, so that no caller waits on it for ever (on a pipe that takes
    /// the time-out, as WinUSB's do).
    static constexpr uint32_t m_s_outPipeTimeoutMs = 1000;

    WinUsbConnection();
    /// Sends the stop control packet when open, then closes. Once it returns, no thread calls a callback any
    /// more: a call under way is waited for.
    ~WinUsbConnection();
    WinUsbConnection(const WinUsbConnection&) = delete;
    WinUsbConnection& operator=(const WinUsbConnection&) = delete;

    /// The callbacks for data packets and image packets; set both before Open.
    void SetDataCallback(UsbMessageSink sink) { m_dataSink = sink; }
    void SetImageCallback(UsbMessageSink sink) { m_imageSink = sink; }

    /// Opens WinUSB tracker number `index` (from 0): the device, WinUSB on it, the five threads, and after
    /// a 500 ms pause the start control packet. Blocks at least 500 ms when it gets that far.
    /// @retval NB_OK                           open
    /// @retval UsbOpenError::NoDevice          no WinUSB tracker is present
    /// @retval UsbOpenError::IndexOutOfRange   `index` is not smaller than the number present
    /// @retval UsbOpenError::CallbackMissing   a callback is not set
    /// @retval UsbOpenError::AlreadyOpen       open already; nothing changes
    /// @retval UsbOpenError::NotFound          no device path, or the device cannot be opened
    /// @retval UsbOpenError::WinUsbUnavailable WinUSB cannot be initialised or the OUT pipe queried
    /// @retval UsbOpenError::StartFailed       the start control packet was not written whole; closed again
    NBErrorCode Open(uint32_t index);

    /// Ends every waiting request as failed, ends the readers (aborting their reads) and the dispatchers,
    /// and then frees WinUSB and closes the device. Waits up to about 2.5 s for threads that do not end, and
    /// then gives up on them: the device stays open for a reader whose read never returns, or a write under
    /// way, and is freed when the last thread that uses it ends. Always ends closed.
    void Close();

    bool IsOpen() const { return m_open; }
    /// The serial number in the device path of the tracker last opened; empty before the first opening.
    const std::string& BusSerialNumber() const { return m_busSerialNumber; }

    /// Writes the control packet of `command`.
    /// @retval NB_OK           all 19 bytes were written
    /// @retval NB_ERROR_FAILED otherwise
    NBErrorCode SendControlPacket(UsbControlCommand command);

    /// Sends one request packet and, with a `reply`, waits for the tracker's answer (UsbRequestChannel).
    /// The first 8 bytes of `request` are overwritten with the packet's request id.
    /// @retval NB_OK                  sent, and the reply came when one was awaited
    /// @retval NB_ERROR_FAILED        not written whole, shorter than 8 bytes, or ended by Close
    /// @retval NB_ERROR_NOT_STREAMING no reply within `timeoutMs` (0: without limit)
    NBErrorCode Transfer(std::span<uint8_t> request, UsbReplyTarget* reply, uint32_t timeoutMs);
    /// Ends the requests that wait for replies as failed and fails every later Transfer at once, until the
    /// connection is destroyed (UsbRequestChannel::RefuseRequests). Takes no lock but the request mutex.
    void RefuseRequests() { m_requests->RefuseRequests(); }

private:
    using PacketQueue = BlockingQueue<UsbPacket>;
    /// One opening of the device, with what its threads use. Shared with them: threads that Close gives up on
    /// keep it, and the last of them frees it as it ends.
    struct Link
    {
        platform::DeviceFile file;
        platform::WinUsbInterface usb; ///< after the file, so that it is freed before the file closes
        platform::UsbPipeInfo outPipe;
        std::optional<platform::UsbPipeInfo> dataPipe;
        std::optional<platform::UsbPipeInfo> imagePipe;
        PacketQueue dataQueue;
        PacketQueue imageQueue;
        PacketQueue replyQueue;
        /// The image pipe's long payloads go round between its reader, its dispatcher and the camera's ring, which
        /// gives back the storage of the image that it no longer holds.
        UsbSpareBytes imageSpares{UsbPacketBuffer::m_s_ownPayloadBytes};
    };

    std::size_t WriteOutPipe(std::span<const uint8_t> packet);
    /// With `spare`, long payloads are received into the vectors that its dispatcher gives back.
    static void ReadPipe(const platform::Event& stop, const platform::WinUsbInterface& usb,
                         std::optional<platform::UsbPipeInfo> pipe, std::size_t readBytes, std::size_t bufferBytes,
                         UsbSpareBytes* spare, const std::function<void(UsbPacket&&)>& handOn);
    /// With `spare`, each payload's vector, or the one that the callback left in its place, goes there.
    static void Dispatch(const platform::Event& stop, PacketQueue& queue, CallGate& gate, const UsbMessageSink& sink,
                         UsbSpareBytes* spare = nullptr);
    void StartThreads(const std::shared_ptr<Link>& link);
    static void AbortPipes(const Link& link);

    /// Shared with the reply dispatcher, which hands it the replies.
    std::shared_ptr<UsbRequestChannel> m_requests;
    UsbMessageSink m_dataSink;
    UsbMessageSink m_imageSink;
    /// The dispatchers' ways to the callbacks, for the connection's life: closed by the destructor.
    std::shared_ptr<CallGate> m_dataGate = std::make_shared<CallGate>();
    std::shared_ptr<CallGate> m_imageGate = std::make_shared<CallGate>();
    platform::Mutex m_usbMutex;    ///< guards m_link
    std::shared_ptr<Link> m_link;  ///< none while closed
    bool m_open = false;           ///< changed only by Open and Close, which the camera calls under its device mutex
    std::string m_busSerialNumber; ///< set by Open
    WorkerThread m_dataPipeReader;
    WorkerThread m_imagePipeReader;
    WorkerThread m_dataDispatcher;
    WorkerThread m_imageDispatcher;
    WorkerThread m_replyDispatcher;
};
} // namespace VDNB2
