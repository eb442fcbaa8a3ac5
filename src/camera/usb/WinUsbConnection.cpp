#include "camera/usb/WinUsbConnection.h"
#include "camera/usb/UsbDiscovery.h"
#include "core/MutexGuard.h"
#include "platform/Thread.h"
#include <memory>
#include <utility>
#include <vector>

namespace VDNB2
{
WinUsbConnection::WinUsbConnection()
    : m_requests([this](std::span<const uint8_t> packet) { return WriteOutPipe(packet); })
{
}

WinUsbConnection::~WinUsbConnection()
{
    if (m_open)
        SendControlPacket(UsbControlCommand::Stop);
    Close();
    // What Close had to leave running ends here: the threads are joined before the device is released.
    m_dataPipeReader.WaitEnded(platform::kInfinite);
    m_imagePipeReader.WaitEnded(platform::kInfinite);
    m_dataDispatcher.WaitEnded(platform::kInfinite);
    m_imageDispatcher.WaitEnded(platform::kInfinite);
    m_replyDispatcher.WaitEnded(platform::kInfinite);
    ReleaseDevice();
}

NBErrorCode WinUsbConnection::Open(uint32_t index)
{
    const uint32_t count = CountWinUsbDevices();
    if (count == 0)
        return UsbOpenError::NoDevice;
    if (index >= count)
        return UsbOpenError::IndexOutOfRange;
    if (!m_dataSink || !m_imageSink)
        return UsbOpenError::CallbackMissing;
    if (m_open)
        return UsbOpenError::AlreadyOpen;
    // Threads that an earlier close had to leave running still use the old device; end them first.
    if (m_file.IsOpen() && !StopThreads())
        return UsbOpenError::NotFound;
    ReleaseDevice();
    const auto path = GetWinUsbDevicePath(index);
    if (!path)
        return UsbOpenError::NotFound;
    m_file = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Overlapped);
    if (!m_file.IsOpen())
        return UsbOpenError::NotFound;
    auto usb = platform::WinUsbInterface::Initialize(m_file);
    const auto outPipe = usb.QueryPipe(WinUsbPipeIndex::Out);
    if (!outPipe)
    {
        usb.Free();
        m_file.Close();
        return UsbOpenError::WinUsbUnavailable;
    }
    {
        MutexGuard guard(m_usbMutex, platform::kInfinite);
        m_usb = std::move(usb);
        m_outPipe = *outPipe;
    }
    // Fresh queues: those of an earlier opening were closed with it.
    m_dataQueue = std::make_unique<PacketQueue>();
    m_imageQueue = std::make_unique<PacketQueue>();
    m_replyQueue = std::make_unique<PacketQueue>();
    // A pipe that cannot be queried leaves its reader ending at once; the dispatchers wait until the close.
    m_dataPipe = m_usb.QueryPipe(WinUsbPipeIndex::Data);
    m_imagePipe = m_usb.QueryPipe(WinUsbPipeIndex::Image);
    StartThreads(m_dataPipe, m_imagePipe);
    platform::SleepMs(m_s_openSettleMs);
    const NBErrorCode started = SendControlPacket(UsbControlCommand::Start);
    if (started != NB_OK)
    {
        Close();
        return UsbOpenError::StartFailed;
    }
    m_open = true;
    return NB_OK;
}

void WinUsbConnection::StartThreads(std::optional<platform::UsbPipeInfo> dataPipe,
                                    std::optional<platform::UsbPipeInfo> imagePipe)
{
    // Each body uses this connection's members until it is joined, which Close and the destructor do
    // before they release anything. A reader's wake aborts its pipe, so that its blocked read ends, and
    // closes the queues it fills, so that a push onto a full queue gives up.
    PacketQueue* data = m_dataQueue.get();
    PacketQueue* image = m_imageQueue.get();
    PacketQueue* replies = m_replyQueue.get();
    const auto abort = [this](std::optional<platform::UsbPipeInfo> pipe, PacketQueue* first, PacketQueue* second)
    {
        return [this, pipe, first, second]
        {
            if (pipe)
                m_usb.AbortPipe(pipe->id);
            first->Close();
            if (second != nullptr)
                second->Close();
        };
    };
    m_dataPipeReader.Start(
        [this, dataPipe, data, replies](const platform::Event& stop)
        {
            ReadPipe(stop, dataPipe, m_s_dataReadBytes, m_s_dataReadBytes, nullptr,
                     [data, replies](UsbPacket&& packet)
                     { (IsUsbReplyType(packet.type) ? replies : data)->Push(std::move(packet)); });
        },
        abort(dataPipe, data, replies));
    m_dataDispatcher.Start([data, sink = m_dataSink](const platform::Event& stop) { Dispatch(stop, *data, sink); },
                           [data] { data->Close(); });
    m_replyDispatcher.Start(
        [this, replies](const platform::Event& stop)
        {
            while (stop.Wait(0) != platform::WaitResult::Signaled)
            {
                auto packet = replies->Pop();
                if (!packet)
                    return;
                m_requests.OnReply(packet->payload, packet->requestId);
            }
        },
        [replies] { replies->Close(); });
    // The image pipe's long payloads go round between its reader, its dispatcher and the camera's ring, which
    // gives back the storage of the image it no longer holds. Both threads share the spares.
    const auto spare = std::make_shared<UsbSpareBytes>(UsbPacketBuffer::m_s_ownPayloadBytes);
    m_imagePipeReader.Start(
        [this, imagePipe, image, spare](const platform::Event& stop)
        {
            ReadPipe(stop, imagePipe, m_s_imageReadBytes, m_s_imageBufferBytes, spare.get(),
                     [image](UsbPacket&& packet) { image->Push(std::move(packet)); });
        },
        abort(imagePipe, image, nullptr));
    m_imageDispatcher.Start([image, sink = m_imageSink, spare](const platform::Event& stop)
                            { Dispatch(stop, *image, sink, spare.get()); },
                            [image] { image->Close(); });
}

void WinUsbConnection::ReadPipe(const platform::Event& stop, std::optional<platform::UsbPipeInfo> pipe,
                                std::size_t readBytes, std::size_t bufferBytes, UsbSpareBytes* spare,
                                const std::function<void(UsbPacket&&)>& handOn) const
{
    if (!pipe)
        return;
    UsbPacketBuffer received(bufferBytes);
    received.UseSpareBytes(spare);
    for (std::size_t reads = 0;; ++reads)
    {
        // The stop event is looked at between packets, where the next read may wait for the tracker, and now
        // and then within a long packet, whose reads return at once: a look costs more than a read of 16 KiB.
        // A read that waits is ended by the wake, which aborts the pipe.
        if ((received.Held() == 0 || reads % m_s_readsPerStopLook == 0) &&
            stop.Wait(0) == platform::WaitResult::Signaled)
            return;
        // Read straight into the receive buffer: a long payload's bytes then land where the packet keeps them.
        const auto read = m_usb.ReadPipe(pipe->id, received.Space(readBytes));
        // A failed read means the tracker has gone or the pipe was aborted: this reader is done.
        if (!read)
            return;
        if (*read == 0)
            continue;
        received.Commit(*read);
        // One read can complete several packets.
        while (auto packet = ParseUsbPacket(received))
            handOn(std::move(*packet));
    }
}

void WinUsbConnection::Dispatch(const platform::Event& stop, PacketQueue& queue, const UsbMessageSink& sink,
                                UsbSpareBytes* spare)
{
    while (stop.Wait(0) != platform::WaitResult::Signaled)
    {
        auto packet = queue.Pop();
        if (!packet)
            return;
        sink(packet->payload); // the callback may keep the payload instead of copying it
        if (spare != nullptr)
            spare->Give(std::move(packet->payload));
    }
}

void WinUsbConnection::AbortPipes()
{
    if (m_dataPipe)
        m_usb.AbortPipe(m_dataPipe->id);
    if (m_imagePipe)
        m_usb.AbortPipe(m_imagePipe->id);
    m_usb.AbortPipe(m_outPipe.id);
}

bool WinUsbConnection::StopThreads()
{
    WorkerThread* const threads[] = {&m_dataPipeReader, &m_imagePipeReader, &m_dataDispatcher, &m_imageDispatcher,
                                     &m_replyDispatcher};
    // Every thread is asked each time, so that one that lingers does not keep the others from their wake.
    const auto firstRunning = [&]() -> WorkerThread*
    {
        WorkerThread* running = nullptr;
        for (WorkerThread* thread : threads)
            if (!thread->Stop() && running == nullptr)
                running = thread;
        return running;
    };
    // Stop wakes a thread again each time: a read that began after an earlier abort is aborted too.
    for (int pass = 0; pass < m_s_closePasses; ++pass)
    {
        WorkerThread* running = firstRunning();
        if (running == nullptr)
            return true;
        running->WaitEnded(m_s_closePassMs - WorkerThread::m_s_stopWaitMs);
    }
    return firstRunning() == nullptr;
}

void WinUsbConnection::Close()
{
    m_requests.CancelWaiting();
    if (m_usb.IsInitialized())
        AbortPipes();
    const bool ended = StopThreads();
    if (m_dataQueue)
        m_dataQueue->Close();
    if (m_imageQueue)
        m_imageQueue->Close();
    if (m_replyQueue)
        m_replyQueue->Close();
    // A request that was registered while the close began.
    m_requests.CancelWaiting();
    // A thread that did not end still reads from the device: it stays open for it.
    if (ended)
        ReleaseDevice();
    m_open = false;
}

void WinUsbConnection::ReleaseDevice()
{
    {
        MutexGuard guard(m_usbMutex, platform::kInfinite);
        m_usb.Free();
    }
    m_file.Close();
}

std::size_t WinUsbConnection::WriteOutPipe(std::span<const uint8_t> packet)
{
    // Held through the write, so that the interface is not freed under it; Close aborts the pipe first.
    MutexGuard guard(m_usbMutex, platform::kInfinite);
    return m_usb.WritePipe(m_outPipe.id, packet);
}

NBErrorCode WinUsbConnection::SendControlPacket(UsbControlCommand command)
{
    return m_requests.SendControlPacket(command);
}

NBErrorCode WinUsbConnection::Transfer(std::span<uint8_t> request, UsbReplyTarget* reply, uint32_t timeoutMs)
{
    return m_requests.Transfer(request, reply, timeoutMs);
}
} // namespace VDNB2
