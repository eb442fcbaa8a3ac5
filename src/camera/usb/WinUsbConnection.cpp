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
    : m_requests(
          std::make_shared<UsbRequestChannel>([this](std::span<const uint8_t> packet) { return WriteOutPipe(packet); }))
{
}

WinUsbConnection::~WinUsbConnection()
{
    if (m_open)
        SendControlPacket(UsbControlCommand::Stop);
    Close();
    // A dispatcher that Close gave up on may be in a callback still; none begins another from here on.
    m_dataGate->Close();
    m_imageGate->Close();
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
    const auto path = GetWinUsbDevicePath(index);
    if (!path)
        return UsbOpenError::NotFound;
    auto link = std::make_shared<Link>();
    link->file = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Overlapped);
    if (!link->file.IsOpen())
        return UsbOpenError::NotFound;
    link->usb = platform::WinUsbInterface::Initialize(link->file);
    const auto outPipe = link->usb.QueryPipe(WinUsbPipeIndex::Out);
    if (!outPipe)
        return UsbOpenError::WinUsbUnavailable;
    link->outPipe = *outPipe;
    // A pipe that refuses the time-out still works; its writes then wait as long as the tracker makes them.
    link->usb.SetPipeTimeout(link->outPipe.id, m_s_outPipeTimeoutMs);
    // A pipe that cannot be queried leaves its reader ending at once; the dispatchers wait until the close.
    link->dataPipe = link->usb.QueryPipe(WinUsbPipeIndex::Data);
    link->imagePipe = link->usb.QueryPipe(WinUsbPipeIndex::Image);
    {
        MutexGuard guard(m_usbMutex, platform::kInfinite);
        m_link = link;
    }
    StartThreads(link);
    platform::SleepMs(m_s_openSettleMs);
    const NBErrorCode started = SendControlPacket(UsbControlCommand::Start);
    if (started != NB_OK)
    {
        Close();
        return UsbOpenError::StartFailed;
    }
    m_open = true;
    m_busSerialNumber = SerialNumberFromDevicePath(*path);
    return NB_OK;
}

void WinUsbConnection::StartThreads(const std::shared_ptr<Link>& link)
{
    // Each body holds the link, and nothing of this connection but what is shared with it. A reader's wake
    // aborts its pipe, so that its blocked read ends, and closes the queues it fills, so that a push onto a full
    // queue gives up.
    const auto abort = [link](std::optional<platform::UsbPipeInfo> pipe, PacketQueue* first, PacketQueue* second)
    {
        return [link, pipe, first, second]
        {
            if (pipe)
                link->usb.AbortPipe(pipe->id);
            first->Close();
            if (second != nullptr)
                second->Close();
        };
    };
    m_dataPipeReader.Start(
        [link](const platform::Event& stop)
        {
            ReadPipe(stop, link->usb, link->dataPipe, m_s_dataReadBytes, m_s_dataReadBytes, nullptr,
                     [&link](UsbPacket&& packet)
                     { (IsUsbReplyType(packet.type) ? link->replyQueue : link->dataQueue).Push(std::move(packet)); });
        },
        abort(link->dataPipe, &link->dataQueue, &link->replyQueue));
    m_dataDispatcher.Start([link, gate = m_dataGate, sink = m_dataSink](const platform::Event& stop)
                           { Dispatch(stop, link->dataQueue, *gate, sink); },
                           [link] { link->dataQueue.Close(); });
    m_replyDispatcher.Start(
        [link, requests = m_requests](const platform::Event& stop)
        {
            while (stop.Wait(0) != platform::WaitResult::Signaled)
            {
                auto packet = link->replyQueue.Pop();
                if (!packet)
                    return;
                requests->OnReply(packet->payload, packet->requestId);
            }
        },
        [link] { link->replyQueue.Close(); });
    m_imagePipeReader.Start(
        [link](const platform::Event& stop)
        {
            ReadPipe(stop, link->usb, link->imagePipe, m_s_imageReadBytes, m_s_imageBufferBytes, &link->imageSpares,
                     [&link](UsbPacket&& packet) { link->imageQueue.Push(std::move(packet)); });
        },
        abort(link->imagePipe, &link->imageQueue, nullptr));
    m_imageDispatcher.Start([link, gate = m_imageGate, sink = m_imageSink](const platform::Event& stop)
                            { Dispatch(stop, link->imageQueue, *gate, sink, &link->imageSpares); },
                            [link] { link->imageQueue.Close(); });
}

void WinUsbConnection::ReadPipe(const platform::Event& stop, const platform::WinUsbInterface& usb,
                                std::optional<platform::UsbPipeInfo> pipe, std::size_t readBytes,
                                std::size_t bufferBytes, UsbSpareBytes* spare,
                                const std::function<void(UsbPacket&&)>& handOn)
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
        const auto read = usb.ReadPipe(pipe->id, received.Space(readBytes));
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

void WinUsbConnection::Dispatch(const platform::Event& stop, PacketQueue& queue, CallGate& gate,
                                const UsbMessageSink& sink, UsbSpareBytes* spare)
{
    while (stop.Wait(0) != platform::WaitResult::Signaled)
    {
        auto packet = queue.Pop();
        if (!packet)
            return;
        // The callback may keep the payload instead of copying it.
        if (!gate.Pass([&] { sink(packet->payload); }))
            return;
        if (spare != nullptr)
            spare->Give(std::move(packet->payload));
    }
}

void WinUsbConnection::AbortPipes(const Link& link)
{
    if (link.dataPipe)
        link.usb.AbortPipe(link.dataPipe->id);
    if (link.imagePipe)
        link.usb.AbortPipe(link.imagePipe->id);
    link.usb.AbortPipe(link.outPipe.id);
}

void WinUsbConnection::Close()
{
    m_requests->CancelWaiting();
    std::shared_ptr<Link> link;
    {
        // Taken out first, so that no write begins on the link once its pipes are aborted. A thread that was
        // given up on still reads from the device: it keeps a share of the link, and frees it as it ends.
        MutexGuard guard(m_usbMutex, platform::kInfinite);
        link = std::move(m_link);
    }
    if (link)
        AbortPipes(*link);
    WorkerThread* const threads[] = {&m_dataPipeReader, &m_imagePipeReader, &m_dataDispatcher, &m_imageDispatcher,
                                     &m_replyDispatcher};
    // Each pass wakes every thread again: a read that began after an earlier abort is aborted too.
    StopWorkerThreads(threads, kTransportClosePasses, kTransportClosePassMs);
    for (WorkerThread* thread : threads)
        thread->LetGo();
    if (link)
    {
        link->dataQueue.Close();
        link->imageQueue.Close();
        link->replyQueue.Close();
    }
    // A request that was registered while the close began.
    m_requests->CancelWaiting();
    m_open = false;
}

std::size_t WinUsbConnection::WriteOutPipe(std::span<const uint8_t> packet)
{
    // The write holds a share of the link, not the mutex: a close that comes meanwhile aborts the pipe and so
    // ends it (one that the close's abort just misses ends with the pipe's time-out).
    std::shared_ptr<Link> link;
    {
        MutexGuard guard(m_usbMutex, platform::kInfinite);
        link = m_link;
    }
    return link ? link->usb.WritePipe(link->outPipe.id, packet) : 0;
}

NBErrorCode WinUsbConnection::SendControlPacket(UsbControlCommand command)
{
    return m_requests->SendControlPacket(command);
}

NBErrorCode WinUsbConnection::Transfer(std::span<uint8_t> request, UsbReplyTarget* reply, uint32_t timeoutMs)
{
    return m_requests->Transfer(request, reply, timeoutMs);
}
} // namespace VDNB2
