#include "camera/usb/KernelUsbConnection.h"
#include "camera/usb/UsbDiscovery.h"
#include "camera/usb/UsbPacket.h"
#include "camera/usb/UsbTime.h"
#include <cstring>
#include <memory>
#include <vector>

namespace VDNB2
{
namespace
{
void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

std::size_t DeliverKernelReadBuffer(std::span<const uint8_t> bytes, const UsbMessageSink& sink)
{
    std::size_t delivered = 0;
    std::size_t at = 0;
    while (bytes.size() - at >= kUsbPacketFraming)
    {
        uint32_t payloadLength = 0;
        std::memcpy(&payloadLength, bytes.data() + at + offsetof(UsbPacketHeader, payloadLength),
                    sizeof(payloadLength));
        // Compared as a remainder, so that no announced length can overflow the sum.
        if (payloadLength > bytes.size() - at - kUsbPacketFraming)
            break;
        sink(bytes.subspan(at + kUsbPacketHeaderSize, payloadLength));
        ++delivered;
        at += payloadLength + kUsbPacketFraming;
    }
    return delivered;
}

KernelUsbConnection::KernelUsbConnection() = default;

KernelUsbConnection::~KernelUsbConnection()
{
    Close();
    m_dataReader.gate->Close();
    m_imageReader.gate->Close();
}

NBErrorCode KernelUsbConnection::Open(uint32_t index)
{
    if (!m_dataSink || !m_imageSink)
        return UsbOpenError::CallbackMissing;
    if (m_open)
        return UsbOpenError::AlreadyOpen;
    const auto path = GetKernelDriverDevicePath();
    if (!path)
        return UsbOpenError::NotFound;
    m_control = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Synchronous);
    const auto ids = m_control.IsOpen() ? ListKernelDriverCameraIds(m_control) : std::nullopt;
    if (!ids || ids->empty() || index >= ids->size())
    {
        CloseFiles();
        if (!ids)
            return UsbOpenError::NotFound;
        return ids->empty() ? UsbOpenError::NoDevice : UsbOpenError::IndexOutOfRange;
    }
    m_cameraId = (*ids)[index];
    if (!OpenStream(*path, KernelUsbStream::Image, m_imageReader) ||
        !OpenStream(*path, KernelUsbStream::Data, m_dataReader))
    {
        CloseFiles();
        return UsbOpenError::NotFound;
    }
    m_dataReader.stream->sink = m_dataSink;
    m_imageReader.stream->sink = m_imageSink;
    // Shared with the readers: one that begins late still finds its event.
    const auto dataStarted = std::make_shared<platform::Event>(platform::EventReset::Manual, false);
    const auto imageStarted = std::make_shared<platform::Event>(platform::EventReset::Manual, false);
    if (!StartReader(m_dataReader, dataStarted) || !StartReader(m_imageReader, imageStarted))
    {
        Close();
        return UsbOpenError::NotFound;
    }
    // Whether the readers began in time does not change the outcome; the wait only gives them the chance.
    // One limit covers both: the second wait gets what the first left of it.
    const double waitStart = UsbTimeMs();
    dataStarted->Wait(m_s_readerStartWaitMs);
    const double waited = UsbTimeMs() - waitStart;
    imageStarted->Wait(waited >= m_s_readerStartWaitMs ? 0 : m_s_readerStartWaitMs - static_cast<uint32_t>(waited));
    m_open = true;
    return NB_OK;
}

bool KernelUsbConnection::OpenStream(const std::string& path, KernelUsbStream stream, Reader& reader)
{
    reader.stream = std::make_shared<Stream>();
    reader.stream->cameraId = m_cameraId;
    reader.stream->file = platform::DeviceFile::Open(path, platform::DeviceFileMode::Synchronous);
    if (!reader.stream->file.IsOpen())
        return false;
    uint8_t bind[8];
    PutU32(bind, m_cameraId);
    PutU32(bind + 4, static_cast<uint32_t>(stream));
    return reader.stream->file.IoControl(KernelUsbRequest::BindStream, bind, {}).succeeded;
}

bool KernelUsbConnection::StartReader(Reader& reader, std::shared_ptr<platform::Event> started)
{
    // The body owns what it uses: the connection may give up on it and go while the driver holds its read.
    auto body = [stream = reader.stream, gate = reader.gate, started = std::move(started)](const platform::Event& stop)
    {
        std::vector<uint8_t> buffer(m_s_readBufferBytes);
        started->Set();
        uint8_t input[4];
        PutU32(input, stream->cameraId);
        while (stop.Wait(0) != platform::WaitResult::Signaled)
        {
            const auto result = stream->file.IoControl(KernelUsbRequest::ReadStream, input, buffer);
            if (!result.succeeded)
            {
                // A tracker that is gone fails every read at once; the pause keeps that from taking a core.
                stop.Wait(m_s_failedReadPauseMs);
                continue;
            }
            gate->Pass([&] { DeliverKernelReadBuffer(std::span(buffer).first(result.bytesReturned), stream->sink); });
        }
    };
    return reader.thread.Start(std::move(body), [stream = reader.stream] { stream->file.CancelPending(); });
}

void KernelUsbConnection::StopReaders()
{
    // Each pass cancels the reads again: one that began after a cancel is not affected by it. A reader that the
    // driver still holds is let go with its stream: its file is closed only when its read has returned, since a
    // reader never reads on a closed file.
    WorkerThread* const readers[] = {&m_dataReader.thread, &m_imageReader.thread};
    StopWorkerThreads(readers, kTransportClosePasses, kTransportClosePassMs);
    for (WorkerThread* reader : readers)
        reader->LetGo();
}

void KernelUsbConnection::CloseFiles()
{
    m_imageReader.stream.reset();
    m_dataReader.stream.reset();
    m_control.Close();
}

void KernelUsbConnection::Close()
{
    StopReaders();
    CloseFiles();
    m_open = false;
}

bool KernelUsbConnection::Request(uint32_t code)
{
    uint8_t input[4];
    PutU32(input, m_cameraId);
    return m_control.IoControl(code, input, {}).succeeded;
}

bool KernelUsbConnection::StartStream()
{
    return Request(KernelUsbRequest::StartStream);
}

bool KernelUsbConnection::StopStream()
{
    return Request(KernelUsbRequest::StopStream);
}

bool KernelUsbConnection::CalibrationStart()
{
    return Request(KernelUsbRequest::CalibrationStart);
}

bool KernelUsbConnection::CancelOperation()
{
    return Request(KernelUsbRequest::CancelOperation);
}

NBErrorCode KernelUsbConnection::Transfer(std::span<const uint8_t> message, UsbReplyTarget* reply)
{
    std::vector<uint8_t> request(kKernelTransferHeaderSize + message.size());
    PutU32(request.data(), m_cameraId);
    PutU32(request.data() + 4, 0);
    PutU32(request.data() + 8, static_cast<uint32_t>(message.size()));
    request[12] = UsbPacketType::Request;
    if (!message.empty())
        std::memcpy(request.data() + kKernelTransferHeaderSize, message.data(), message.size());
    const std::span<uint8_t> replyBuffer = reply != nullptr ? reply->buffer : std::span<uint8_t>();
    const auto result = m_control.IoControl(KernelUsbRequest::Transfer, request, replyBuffer);
    if (!result.succeeded)
        return result.systemError == kKernelErrorNotReady ? NB_ERROR_NOT_STREAMING : NB_ERROR_FAILED;
    if (reply != nullptr)
        reply->length = result.bytesReturned;
    return NB_OK;
}
} // namespace VDNB2
