#pragma once
// One camera behind the tracker's kernel driver: a control file for requests, and two stream files, each
// read by a thread of its own that hands the messages in the driver's read buffers to the camera.
#include "camera/usb/CallGate.h"
#include "camera/usb/UsbMessageCallback.h"
#include "camera/usb/UsbOpenError.h"
#include "camera/usb/UsbRequests.h"
#include "camera/usb/WorkerThread.h"
#include "nimbra2.h"
#include "platform/Usb.h"
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace VDNB2
{
/// The kernel driver's I/O control requests. All but the list and the reads go through the control file.
namespace KernelUsbRequest
{
inline constexpr uint32_t Transfer = 0x222004;         ///< transfer header and message in, reply out
inline constexpr uint32_t StartStream = 0x222010;      ///< camera id in
inline constexpr uint32_t StopStream = 0x222014;       ///< camera id in
inline constexpr uint32_t CalibrationStart = 0x222018; ///< camera id in
inline constexpr uint32_t CancelOperation = 0x22201C;  ///< camera id in
inline constexpr uint32_t BindStream = 0x222020;       ///< camera id and stream kind in
inline constexpr uint32_t ReadStream = 0x222024;       ///< camera id in, packets out
} // namespace KernelUsbRequest

/// The stream a stream file is bound to.
enum class KernelUsbStream : uint32_t
{
    Data = 2,
    Image = 3,
};

/// The header that precedes a message in the transfer request: camera id, 0, message length, and the
/// request packet type. Packed, little-endian.
inline constexpr std::size_t kKernelTransferHeaderSize = 13;
/// The system's error code with which the driver reports a device that is not ready.
inline constexpr uint32_t kKernelErrorNotReady = 21;

class KernelUsbConnection
{
public:
    /// The room of each reader's read buffer: one read returns at most this many bytes of packets.
    static constexpr std::size_t m_s_readBufferBytes = std::size_t{8} * 1024 * 1024;
    /// How long Open waits for both readers to begin.
    static constexpr uint32_t m_s_readerStartWaitMs = 500;
    /// The pause after a failed read (an unplugged tracker fails every read at once).
    static constexpr uint32_t m_s_failedReadPauseMs = 20;

    KernelUsbConnection();
    /// Closes an open connection first. Once it returns, no reader calls a callback any more: a call under way
    /// is waited for.
    ~KernelUsbConnection();
    KernelUsbConnection(const KernelUsbConnection&) = delete;
    KernelUsbConnection& operator=(const KernelUsbConnection&) = delete;

    /// The callbacks for messages of the data stream and of the image stream; set both before Open.
    void SetDataCallback(UsbMessageSink sink) { m_dataSink = sink; }
    void SetImageCallback(UsbMessageSink sink) { m_imageSink = sink; }

    /// Opens camera number `index` of the driver's list: the control file, both stream files bound to the
    /// camera's streams, and the two readers. Blocks up to 500 ms for the readers to begin.
    /// @retval NB_OK                         open
    /// @retval UsbOpenError::CallbackMissing a callback is not set
    /// @retval UsbOpenError::AlreadyOpen     open already; nothing changes
    /// @retval UsbOpenError::NotFound        no driver, a file that cannot be opened or bound, or a failed
    ///                                       list request; every file opened is closed again
    /// @retval UsbOpenError::NoDevice        the driver lists no camera
    /// @retval UsbOpenError::IndexOutOfRange `index` is not smaller than the number of cameras
    NBErrorCode Open(uint32_t index);

    /// Ends both readers, then closes the three files. A read that began after a cancel is not affected by it,
    /// so the readers' reads are cancelled up to five times, 500 ms apart, until both readers have ended. A
    /// reader whose read the driver never completes is given up on then: it keeps its stream file until that
    /// read returns, and then ends. Blocks up to about 2.5 s. Always ends closed.
    void Close();

    bool IsOpen() const { return m_open; }
    /// The driver's id of the open camera.
    uint32_t CameraId() const { return m_cameraId; }

    /// Sends `message` with the transfer header and receives the reply into `reply`'s buffer (no reply
    /// is awaited without `reply`); the reply's length goes to `reply->length`. Blocks until the driver
    /// answers.
    /// @retval NB_OK                  done
    /// @retval NB_ERROR_NOT_STREAMING the driver reports the device not ready
    /// @retval NB_ERROR_FAILED        any other failure, or the connection is not open
    NBErrorCode Transfer(std::span<const uint8_t> message, UsbReplyTarget* reply);

    /// The driver's start and stop of the camera's stream; true when the driver accepted the request.
    bool StartStream();
    bool StopStream();
    /// Tells the driver that a calibration begins; true when it accepted.
    bool CalibrationStart();
    /// Cancels the camera's current operation in the driver; true when it accepted.
    bool CancelOperation();

private:
    /// What one reader's thread uses: shared with it, so that a reader that is given up on keeps it.
    struct Stream
    {
        platform::DeviceFile file;
        UsbMessageSink sink;
        uint32_t cameraId = 0;
    };
    struct Reader
    {
        std::shared_ptr<Stream> stream; ///< none while closed
        /// The reader's way to its callback, for the connection's life: closed by the destructor.
        std::shared_ptr<CallGate> gate = std::make_shared<CallGate>();
        WorkerThread thread;
    };

    bool Request(uint32_t code);
    bool OpenStream(const std::string& path, KernelUsbStream stream, Reader& reader);
    bool StartReader(Reader& reader, std::shared_ptr<platform::Event> started);
    void StopReaders();
    void CloseFiles();

    UsbMessageSink m_dataSink;
    UsbMessageSink m_imageSink;
    platform::DeviceFile m_control;
    Reader m_imageReader;
    Reader m_dataReader;
    bool m_open = false; ///< changed only by Open and Close, which the camera calls under its device mutex
    uint32_t m_cameraId = 0;
};

/// Hands each packet of a driver read buffer to `sink`, in place: the packet's payload as the message.
/// Only each header's payload length is used. A packet that the bytes do not hold whole, and everything
/// after it, is discarded. Returns the number of packets delivered.
std::size_t DeliverKernelReadBuffer(std::span<const uint8_t> bytes, const UsbMessageSink& sink);
} // namespace VDNB2
