/*
 * Drives a simulated USB bus through the WinUSB-style and kernel-driver-style calls of a host and
 * checks the bytes and error codes that come back. EchoPeer stands behind the bus as the tracker:
 * it reverses what it is sent and can push data or images, while Packet builds the framed bytes
 * that tests write and expect. The fixture works on the one shared bus instance, so plugged
 * trackers must be removed after a test. Blocking calls run in std::async tasks; where a test ends
 * such a call itself, it first waits for a sign that the call is under way.
 */
#include "support/sim/SimUsbBus.h"
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace VDNB2::sim
{
namespace
{
using namespace std::chrono_literals;

/// Answers each message with the message reversed; counts the stream's starts and stops.
class EchoPeer : public SimTrackerPeer
{
public:
    // The sink is kept only between OnAttach and OnDetach; m_attaches counts the plugs and replugs
    // that reached the peer.
    void OnAttach(SimTrackerSink& sink) override
    {
        std::lock_guard lock(m_mutex);
        m_sink = &sink;
        ++m_attaches;
    }
    void OnDetach() override
    {
        std::lock_guard lock(m_mutex);
        m_sink = nullptr;
    }
    // Runs under m_mutex, so m_lastWantsReply and the reply belong to the same message. The reply
    // goes out through the sink passed in, before the call returns; {5, 6, 7} is answered with {7,
    // 6, 5}.
    void OnMessage(std::span<const uint8_t> message, bool wantsReply, SimTrackerSink& sink) override
    {
        std::lock_guard lock(m_mutex);
        m_lastWantsReply = wantsReply;
        if (m_silent)
        {
            return;
        }
        std::vector<uint8_t> reply(message.rbegin(), message.rend());
        sink.Reply(reply);
    }
    // Left empty because the tests read stream starts from the plugged tracker's Counters().
    void OnStreamStart() override {}
    void OnStreamStop() override {}
    void OnDriverNotice(SimDriverNotice notice) override
    {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(notice);
    }

    // Holds the lock while it uses m_sink, so OnDetach cannot clear the pointer in the middle of a
    // send. After a detach the message is dropped without an error.
    void Send(SimChannel channel, std::vector<uint8_t> message)
    {
        std::lock_guard lock(m_mutex);
        if (m_sink != nullptr)
        {
            channel == SimChannel::Image ? m_sink->SendImage(message) : m_sink->SendData(message);
        }
    }

    std::mutex m_mutex;
    SimTrackerSink* m_sink = nullptr;
    int m_attaches = 0;
    bool m_silent = false;
    bool m_lastWantsReply = false;
    std::vector<SimDriverNotice> m_notices;
};

// Builds one frame: 'Q', 'X', type, 0, then payload size, id and header sum as little-endian
// 32-bit values, then the payload and 'X', 'Q'. That is 18 bytes more than the payload, with the
// sum at offset 12 and the payload at offset 16.
std::vector<uint8_t> Packet(uint8_t type, uint32_t id, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> bytes = {'Q', 'X', type, 0};
    // Lowest byte first: the id 77 becomes 77, 0, 0, 0.
    for (uint32_t value : {static_cast<uint32_t>(payload.size()), id})
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    // The sum is taken before it is appended itself, so it covers the first twelve bytes and not
    // the payload. Packet(2, 5, {1}) gives 81 + 88 + 2 + 0 + 1 + 5 = 177.
    uint32_t sum = 0;
    for (uint8_t b : bytes)
    {
        sum += b;
    }
    for (int i = 0; i < 4; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back('X');
    bytes.push_back('Q');
    return bytes;
}

class SimUsbBusTest : public ::testing::Test
{
protected:
    // The bus outlives the test, so trackers left plugged would show up in the next test's
    // InterfacePaths.
    void TearDown() override { m_bus.RemoveAll(); }

    // A WinUSB open takes two handles: the file and the WinUSB handle made from it. They are
    // released separately, one by CloseFile and the other by WinUsbFree.
    struct WinUsbOpen
    {
        SimHandle file = 0;
        SimHandle usb = 0;
    };
    // Opens the tracker at the given place in the path list. It uses EXPECT because ASSERT needs a
    // function that returns void; an index out of range still ends the test, as paths.at throws.
    WinUsbOpen OpenWinUsb(std::size_t index = 0)
    {
        WinUsbOpen open;
        uint32_t error = 0;
        const std::vector<std::string> paths = m_bus.InterfacePaths(SimTransport::WinUsb);
        EXPECT_LT(index, paths.size());
        open.file = m_bus.OpenFile(paths.at(index), error);
        EXPECT_EQ(error, SimError::Ok);
        EXPECT_EQ(m_bus.WinUsbInitialize(open.file, open.usb), SimError::Ok);
        return open;
    }
    // Makes one read and cuts the buffer to the bytes it delivered. It blocks while the pipe has
    // nothing, so call it only when data is already there or on its way.
    std::vector<uint8_t> Read(SimHandle usb, uint8_t pipe, std::size_t size = 65536)
    {
        std::vector<uint8_t> buffer(size);
        uint32_t read = 0;
        EXPECT_EQ(m_bus.WinUsbReadPipe(usb, pipe, buffer, read), SimError::Ok);
        buffer.resize(read);
        return buffer;
    }
    // A failed ASSERT here leaves only this function, not the test that called it.
    void Write(SimHandle usb, const std::vector<uint8_t>& bytes)
    {
        uint32_t written = 0;
        ASSERT_EQ(m_bus.WinUsbWritePipe(usb, 0x01, bytes, written), SimError::Ok);
        ASSERT_EQ(written, bytes.size());
    }

    SimUsbBus& m_bus = SimUsbBus::Instance();
};

TEST_F(SimUsbBusTest, WinUsbTrackersAreFoundByTheirPathsAndAnswerRequestsByTheirIds)
{
    auto peerA = std::make_shared<EchoPeer>();
    auto a = m_bus.Plug(peerA, {SimTransport::WinUsb, "ABC123", 0});
    auto b = m_bus.Plug(std::make_shared<EchoPeer>(), {SimTransport::WinUsb, "XYZ9", 0});
    // A serial number in use by a plugged tracker is refused; the path list below still holds just
    // the first two.
    EXPECT_THROW(m_bus.Plug(std::make_shared<EchoPeer>(), {SimTransport::WinUsb, "XYZ9", 0}), std::invalid_argument);
    EXPECT_EQ(m_bus.InterfacePaths(SimTransport::WinUsb),
              (std::vector<std::string>{"\\\\?\\usb#vid_2b6d&pid_0101#ABC123#{77cc4177-0542-4eda-bd2a-001997f10f4c}",
                                        "\\\\?\\usb#vid_2b6d&pid_0101#XYZ9#{77cc4177-0542-4eda-bd2a-001997f10f4c}"}));
    EXPECT_TRUE(m_bus.InterfacePaths(SimTransport::KernelDriver).empty());

    const WinUsbOpen open = OpenWinUsb(0);
    SimPipeInfo info;
    // Three pipes in this order: 0x01 to the tracker, 0x81 for replies and data, 0x82 for images.
    // Index 3 is the first past the end.
    for (uint8_t index = 0; index < 3; ++index)
    {
        ASSERT_EQ(m_bus.WinUsbQueryPipe(open.usb, 0, index, info), SimError::Ok);
        EXPECT_EQ(info.pipeId, (std::array<uint8_t, 3>{0x01, 0x81, 0x82}[index]));
    }
    EXPECT_EQ(m_bus.WinUsbQueryPipe(open.usb, 0, 3, info), SimError::NoMoreItems);

    // A request split over two writes, then a control packet: one message, one start.
    const std::vector<uint8_t> request = Packet(2, 77, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The first write ends inside the size field, after 5 of the packet's 27 bytes.
    Write(open.usb, {request.begin(), request.begin() + 5});
    Write(open.usb, {request.begin() + 5, request.end()});
    Write(open.usb, Packet(1, 0, {1}));
    // The type 2 request comes back as a type 1 packet with the request's id. The type 1 packet
    // that the host wrote counted as a stream start and not as a message.
    EXPECT_EQ(Read(open.usb, 0x81), Packet(1, 77, {9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(a->Counters().messages, 1u);
    EXPECT_EQ(a->Counters().streamStarts, 1u);
    EXPECT_EQ(b->Counters().messages, 0u);

    // Noise and a packet with a bad sum before a good one are skipped.
    std::vector<uint8_t> noisy = {0x00, 'Q', 'X', 0x07};
    std::vector<uint8_t> badSum = Packet(2, 5, {1});
    // Offset 12 is the lowest byte of the sum, so 177 becomes 176 while the rest of the packet
    // stays well formed.
    badSum[12] ^= 1;
    // The noise also contains a 'Q', 'X' pair, so the bus has to look for the next start after a
    // false one.
    noisy.insert(noisy.end(), badSum.begin(), badSum.end());
    const std::vector<uint8_t> good = Packet(2, 6, {4, 5});
    noisy.insert(noisy.end(), good.begin(), good.end());
    Write(open.usb, noisy);
    EXPECT_EQ(Read(open.usb, 0x81), Packet(1, 6, {5, 4}));
    EXPECT_EQ(a->Counters().messages, 2u);

    // What the tracker sends unasked arrives as type 3 with id 0, and images have a pipe of their
    // own.
    peerA->Send(SimChannel::Image, {42, 43});
    EXPECT_EQ(Read(open.usb, 0x82), Packet(3, 0, {42, 43}));
    EXPECT_EQ(m_bus.WinUsbFree(open.usb), SimError::Ok);
    EXPECT_EQ(m_bus.CloseFile(open.file), SimError::Ok);
}

TEST_F(SimUsbBusTest, ReadsBlockUntilDataOrUntilTheyAreEnded)
{
    auto peer = std::make_shared<EchoPeer>();
    auto tracker = m_bus.Plug(peer);
    // One way for a blocked read to end, and the result that the read must then give.
    struct Case
    {
        const char* name;
        std::function<void(const WinUsbOpen&)> end;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"data arrives", [&](const WinUsbOpen&) { peer->Send(SimChannel::Data, {1}); }, SimError::Ok},
        {"pipe aborted", [&](const WinUsbOpen& o) { m_bus.WinUsbAbortPipe(o.usb, 0x81); }, SimError::OperationAborted},
        {"winusb freed", [&](const WinUsbOpen& o) { m_bus.WinUsbFree(o.usb); }, SimError::OperationAborted},
        {"file closed", [&](const WinUsbOpen& o) { m_bus.CloseFile(o.file); }, SimError::OperationAborted},
        {"unplugged", [&](const WinUsbOpen&) { tracker->Unplug(); }, SimError::DeviceNotConnected},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brings the tracker back if an earlier case unplugged it, so the cases do not depend on
        // their order. On a tracker that is still plugged in it causes no new attach.
        tracker->Replug();
        const WinUsbOpen open = OpenWinUsb();
        auto read = std::async(std::launch::async,
                               [&]
                               {
                                   std::vector<uint8_t> buffer(64);
                                   uint32_t count = 0;
                                   return m_bus.WinUsbReadPipe(open.usb, 0x81, buffer, count);
                               });
        // Without this wait the time-out below could come from a thread that had not yet called
        // the bus, and would prove nothing.
        ASSERT_TRUE(tracker->WaitForPendingReads(1, 5s));
        EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout) << "the read must block";
        c.end(open);
        ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(read.get(), c.expected);
        // Some cases have already released one of these handles, so the results are not checked.
        m_bus.WinUsbFree(open.usb);
        m_bus.CloseFile(open.file);
    }

    // A WinUSB handle whose file is closed is of no use any more.
    tracker->Replug();
    const WinUsbOpen closed = OpenWinUsb();
    m_bus.CloseFile(closed.file);
    std::vector<uint8_t> room(64);
    uint32_t count = 0;
    EXPECT_EQ(m_bus.WinUsbReadPipe(closed.usb, 0x81, room, count), SimError::InvalidHandle);
    EXPECT_EQ(m_bus.WinUsbFree(closed.usb), SimError::Ok);

    // A handle from before the unplug stays dead after the replug; a new one works and the peer restarted.
    const WinUsbOpen before = OpenWinUsb();
    tracker->Unplug();
    EXPECT_TRUE(m_bus.InterfacePaths(SimTransport::WinUsb).empty());
    tracker->Replug();
    uint32_t written = 0;
    // Though the same tracker is back, the old handle reports it as gone; the host has to open it
    // anew.
    EXPECT_EQ(m_bus.WinUsbWritePipe(before.usb, 0x01, Packet(1, 0, {1}), written), SimError::DeviceNotConnected);
    const WinUsbOpen after = OpenWinUsb();
    Write(after.usb, Packet(2, 1, {1, 2}));
    EXPECT_EQ(Read(after.usb, 0x81), Packet(1, 1, {2, 1}));
    // One attach from Plug, one from the Replug after the loop and one from the last Replug.
    EXPECT_EQ(peer->m_attaches, 3);
}

TEST_F(SimUsbBusTest, RepliesSufferTheFaultsThatAreSet)
{
    auto peer = std::make_shared<EchoPeer>();
    auto tracker = m_bus.Plug(peer);
    const WinUsbOpen open = OpenWinUsb();
    const std::vector<uint8_t> reply = {4, 3, 2, 1};
    std::vector<uint8_t> badSum = Packet(1, 9, reply);
    // Raises the sum from 183 to 184 and leaves the other bytes alone.
    badSum[12] += 1;
    std::vector<uint8_t> badEnd = Packet(1, 9, reply);
    // With 4 payload bytes the packet is 22 long, so its end marks stand at 20 and 21.
    std::swap(badEnd[20], badEnd[21]);
    struct Case
    {
        const char* name;
        SimFault fault;
        std::vector<uint8_t> expected;
    };
    // A short reply is framed anew, with the size and sum of what is left. Corrupt inverts the
    // payload byte at the given index, 3 to 0xFC, and the sum stays right because it does not
    // cover the payload. The wrong id is the right one plus 1.
    const std::vector<Case> cases = {
        {"short", SimFault::Short(2), Packet(1, 9, {4, 3})},
        {"corrupt", SimFault::Corrupt(1), Packet(1, 9, {4, 0xFC, 2, 1})},
        {"bad sum", SimFault::BadSum(), badSum},
        {"bad end", SimFault::BadEnd(), badEnd},
        {"wrong id", SimFault::WrongId(), Packet(1, 10, reply)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fault is used up by one reply, so it is set again for each case.
        tracker->SetFault(SimChannel::Reply, c.fault);
        Write(open.usb, Packet(2, 9, {1, 2, 3, 4}));
        EXPECT_EQ(Read(open.usb, 0x81), c.expected);
    }

    // A dropped reply is never read; the next one is whole again.
    tracker->SetFault(SimChannel::Reply, SimFault::Drop());
    Write(open.usb, Packet(2, 1, {1}));
    Write(open.usb, Packet(2, 2, {2}));
    EXPECT_EQ(Read(open.usb, 0x81), Packet(1, 2, {2}));

    // A late reply lets data that came after it pass first.
    tracker->SetFault(SimChannel::Reply, SimFault::Delay(150ms));
    // Taken before the request is written, so the whole delay lies inside the measured time.
    const auto start = std::chrono::steady_clock::now();
    Write(open.usb, Packet(2, 3, {3}));
    peer->Send(SimChannel::Data, {7});
    EXPECT_EQ(Read(open.usb, 0x81), Packet(3, 0, {7}));
    EXPECT_EQ(Read(open.usb, 0x81), Packet(1, 3, {3}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(SimUsbBusTest, PacketsAreSplitOverReadsOrJoinedIntoOne)
{
    auto peer = std::make_shared<EchoPeer>();
    auto tracker = m_bus.Plug(peer);
    const WinUsbOpen open = OpenWinUsb();
    const std::vector<uint8_t> first = Packet(3, 0, {1, 2, 3, 4, 5, 6});
    const std::vector<uint8_t> second = Packet(3, 0, {9});

    // The packet has 18 + 6 = 24 bytes, so reads of at most 10 return 10, 10 and 4, even though
    // the buffer has room for the whole.
    tracker->SetSplitReads(10);
    peer->Send(SimChannel::Data, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Read(open.usb, 0x81), std::vector<uint8_t>(first.begin(), first.begin() + 10));
    EXPECT_EQ(Read(open.usb, 0x81), std::vector<uint8_t>(first.begin() + 10, first.begin() + 20));
    EXPECT_EQ(Read(open.usb, 0x81), std::vector<uint8_t>(first.begin() + 20, first.end()));

    // Zero turns the splitting off.
    tracker->SetSplitReads(0);
    tracker->SetJoinPackets(true);
    peer->Send(SimChannel::Data, {1, 2, 3, 4, 5, 6});
    peer->Send(SimChannel::Data, {9});
    std::vector<uint8_t> both = first;
    // One read returns 24 + 19 = 43 bytes, with nothing between the packets but their own framing.
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(Read(open.usb, 0x81), both);

    // Without joining, a short read buffer takes the rest of a packet in the next read.
    tracker->SetJoinPackets(false);
    peer->Send(SimChannel::Data, {1, 2, 3, 4, 5, 6});
    peer->Send(SimChannel::Data, {9});
    // A 20-byte buffer gets 20 and then 4 bytes; the 19-byte second packet is not used to fill the
    // room left after those 4.
    EXPECT_EQ(Read(open.usb, 0x81, 20), std::vector<uint8_t>(first.begin(), first.begin() + 20));
    EXPECT_EQ(Read(open.usb, 0x81, 20), std::vector<uint8_t>(first.begin() + 20, first.end()));
    EXPECT_EQ(Read(open.usb, 0x81, 20), second);
}

TEST_F(SimUsbBusTest, KernelDriverListsTransfersAndStreamsPerCamera)
{
    auto peerA = std::make_shared<EchoPeer>();
    auto peerB = std::make_shared<EchoPeer>();
    // Both cameras stand behind one driver path and are told apart by the id in the request,
    // whereas WinUSB trackers have a path each.
    auto a = m_bus.Plug(peerA, {SimTransport::KernelDriver, "", 0x11});
    auto b = m_bus.Plug(peerB, {SimTransport::KernelDriver, "", 0x22});
    ASSERT_EQ(m_bus.InterfacePaths(SimTransport::KernelDriver), std::vector<std::string>{kSimKernelDriverPath});
    uint32_t error = 0;
    const SimHandle control = m_bus.OpenFile(kSimKernelDriverPath, error);
    ASSERT_EQ(error, SimError::Ok);
    uint32_t returned = 0;
    std::vector<uint8_t> list(128);
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::ListCameras, {}, list, returned), SimError::Ok);
    // Four bytes for each camera, lowest byte first, in the order of plugging.
    ASSERT_EQ(returned, 8u);
    EXPECT_EQ((std::vector<uint8_t>(list.begin(), list.begin() + 8)),
              (std::vector<uint8_t>{0x11, 0, 0, 0, 0x22, 0, 0, 0}));

    // Transfer: header (camera, 0, length, type 2) and the message; the reply fills the output as far as it goes.
    std::vector<uint8_t> transfer = {0x22, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 5, 6, 7};
    // The full answer would be {7, 6, 5}; two bytes of room keep {7, 6}, and the call still
    // succeeds.
    std::vector<uint8_t> reply(2);
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::Transfer, transfer, reply, returned), SimError::Ok);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{7, 6}));
    EXPECT_EQ(b->Counters().messages, 1u);
    EXPECT_EQ(a->Counters().messages, 0u);
    EXPECT_TRUE(peerB->m_lastWantsReply);
    // An empty output tells the peer that no reply is wanted, but the message is still delivered.
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::Transfer, transfer, {}, returned), SimError::Ok);
    EXPECT_FALSE(peerB->m_lastWantsReply);
    b->SetFault(SimChannel::Reply, SimFault::Drop());
    // A lost reply makes the transfer fail instead of leaving it to wait.
    EXPECT_EQ(m_bus.DeviceIoControl(control, SimIoctl::Transfer, transfer, reply, returned), SimError::NotReady);
    // A header that is not the driver's is refused: a length beyond the bytes sent, another packet type, a
    // second field that is not 0.
    for (const auto& [at, value] : {std::pair{8, 4}, std::pair{12, 1}, std::pair{4, 1}})
    {
        // Starts from the valid transfer, so the one changed byte is the only reason for the
        // refusal. The first case claims 4 bytes where 3 follow the header.
        std::vector<uint8_t> wrong = transfer;
        wrong[at] = static_cast<uint8_t>(value);
        EXPECT_EQ(m_bus.DeviceIoControl(control, SimIoctl::Transfer, wrong, reply, returned),
                  SimError::InvalidParameter)
            << "byte " << at;
    }

    const std::vector<uint8_t> cameraB = {0x22, 0, 0, 0};
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::StartStream, cameraB, {}, returned), SimError::Ok);
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::CancelOperation, cameraB, {}, returned), SimError::Ok);
    EXPECT_EQ(b->Counters().streamStarts, 1u);
    // The list holds nothing else, so StartStream sent the peer no notice.
    EXPECT_EQ(peerB->m_notices, std::vector<SimDriverNotice>{SimDriverNotice::CancelOperation});

    // The camera's cancel request ends a transfer that waits for a late answer.
    b->SetFault(SimChannel::Reply, SimFault::Delay(10s));
    // Read before the transfer starts, so that the loop below can tell when its message has
    // reached the peer. A cancel sent earlier could find no transfer to end.
    const uint64_t messages = b->Counters().messages;
    auto late = std::async(std::launch::async,
                           [&]
                           {
                               // The task has a count and a buffer of its own because the test
                               // thread goes on using returned and reply.
                               uint32_t count = 0;
                               std::vector<uint8_t> out(8);
                               return m_bus.DeviceIoControl(control, SimIoctl::Transfer, transfer, out, count);
                           });
    while (b->Counters().messages == messages)
    {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(late.wait_for(30ms), std::future_status::timeout);
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::CancelOperation, cameraB, {}, returned), SimError::Ok);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(late.get(), SimError::OperationAborted);

    // A bound image stream: waiting packets of its own channel are joined in one read, and a read blocks until a
    // packet comes.
    const SimHandle image = m_bus.OpenFile(kSimKernelDriverPath, error);
    // Camera 0x22, then the stream: 3 for images here, 2 for data in the held-reads test.
    const std::vector<uint8_t> bindImage = {0x22, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_EQ(m_bus.DeviceIoControl(image, SimIoctl::BindStream, bindImage, {}, returned), SimError::Ok);
    b->SetJoinPackets(true);
    // The camera id is passed again with the read, but the binding of the handle decides which
    // channel the packets come from.
    const auto readImage = [&]
    {
        std::vector<uint8_t> buffer(1024);
        uint32_t count = 0;
        EXPECT_EQ(m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, buffer, count), SimError::Ok);
        buffer.resize(count);
        return buffer;
    };
    peerB->Send(SimChannel::Data, {1}); // the data stream: not this handle's
    peerB->Send(SimChannel::Image, {1, 2});
    peerB->Send(SimChannel::Image, {3});
    std::vector<uint8_t> expected = Packet(3, 0, {1, 2});
    const std::vector<uint8_t> second = Packet(3, 0, {3});
    // Both packets are expected in one read: 20 + 19 = 39 bytes.
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readImage(), expected);
    auto read = std::async(std::launch::async, readImage);
    ASSERT_TRUE(b->WaitForPendingReads(1, 5s));
    peerB->Send(SimChannel::Image, {4});
    EXPECT_EQ(read.get(), Packet(3, 0, {4}));

    // Failed reads fail at once, the given number of times; a pending read ends on cancel and on unplug.
    b->FailDriverReads(2);
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, buffer, returned), SimError::GenFailure);
    EXPECT_EQ(m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, buffer, returned), SimError::GenFailure);
    // The two failures asked for are used up, so this third read waits again.
    auto cancelled = std::async(std::launch::async,
                                [&]
                                {
                                    uint32_t count = 0;
                                    std::vector<uint8_t> out(64);
                                    return m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, out, count);
                                });
    ASSERT_TRUE(b->WaitForPendingReads(1, 5s));
    m_bus.CancelIo(image);
    EXPECT_EQ(cancelled.get(), SimError::OperationAborted);
    auto unplugged = std::async(std::launch::async,
                                [&]
                                {
                                    uint32_t count = 0;
                                    std::vector<uint8_t> out(64);
                                    return m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, out, count);
                                });
    ASSERT_TRUE(b->WaitForPendingReads(1, 5s));
    b->Unplug();
    EXPECT_EQ(unplugged.get(), SimError::DeviceNotConnected);
    ASSERT_EQ(m_bus.DeviceIoControl(control, SimIoctl::ListCameras, {}, list, returned), SimError::Ok);
    // One id of four bytes: only the first camera is still listed.
    EXPECT_EQ(returned, 4u);
    b->Replug();
    EXPECT_EQ(m_bus.DeviceIoControl(image, SimIoctl::ReadStream, cameraB, buffer, returned),
              SimError::DeviceNotConnected)
        << "a binding does not survive the unplug";
    m_bus.CloseFile(image);
    m_bus.CloseFile(control);
}
TEST_F(SimUsbBusTest, HeldReadsIgnoreWhatWouldEndThemUntilLetGoAndThenEndAsThatSays)
{
    auto peer = std::make_shared<EchoPeer>();
    auto winUsb = m_bus.Plug(peer);
    SimTrackerOptions kernelOptions;
    kernelOptions.transport = SimTransport::KernelDriver;
    kernelOptions.cameraId = 7;
    auto kernel = m_bus.Plug(std::make_shared<EchoPeer>(), kernelOptions);
    uint32_t error = 0;
    uint32_t returned = 0;
    const std::vector<uint8_t> camera = {7, 0, 0, 0};
    const SimHandle stream = m_bus.OpenFile(kSimKernelDriverPath, error);
    const std::vector<uint8_t> bindData = {7, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(m_bus.DeviceIoControl(stream, SimIoctl::BindStream, bindData, {}, returned), SimError::Ok);
    const WinUsbOpen open = OpenWinUsb();
    EXPECT_EQ(winUsb->Counters().openHandles, 2u) << "the file and its WinUSB handle";
    EXPECT_EQ(kernel->Counters().openHandles, 1u) << "the bound stream";

    // Set before the reads start, so that nothing can end them in between.
    winUsb->HoldReads(true);
    kernel->HoldReads(true);
    auto pipeRead = std::async(std::launch::async,
                               [&]
                               {
                                   std::vector<uint8_t> buffer(64);
                                   uint32_t count = 0;
                                   return m_bus.WinUsbReadPipe(open.usb, 0x81, buffer, count);
                               });
    auto streamRead = std::async(std::launch::async,
                                 [&]
                                 {
                                     std::vector<uint8_t> buffer(64);
                                     uint32_t count = 0;
                                     return m_bus.DeviceIoControl(stream, SimIoctl::ReadStream, camera, buffer, count);
                                 });
    ASSERT_TRUE(winUsb->WaitForPendingReads(1, 5s));
    ASSERT_TRUE(kernel->WaitForPendingReads(1, 5s));
    // The data comes first and the abort second, yet the abort decides how the read ends; the data
    // stays queued.
    peer->Send(SimChannel::Data, {1});
    m_bus.WinUsbAbortPipe(open.usb, 0x81);
    m_bus.CancelIo(stream);
    EXPECT_EQ(pipeRead.wait_for(100ms), std::future_status::timeout) << "data and an abort do not end a held read";
    // One millisecond is enough, since the 100 ms above have passed for this read too.
    EXPECT_EQ(streamRead.wait_for(1ms), std::future_status::timeout) << "nor does a cancel";
    EXPECT_EQ(winUsb->Counters().heldReads, 1u);
    EXPECT_EQ(kernel->Counters().heldReads, 1u);

    winUsb->HoldReads(false);
    kernel->HoldReads(false);
    ASSERT_EQ(pipeRead.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pipeRead.get(), SimError::OperationAborted);
    ASSERT_EQ(streamRead.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(streamRead.get(), SimError::OperationAborted);
    EXPECT_EQ(winUsb->Counters().heldReads, 0u);
    EXPECT_EQ(Read(open.usb, 0x81), Packet(3, 0, {1})) << "the data waited for the next read";
    m_bus.WinUsbFree(open.usb);
    m_bus.CloseFile(open.file);
    m_bus.CloseFile(stream);
    EXPECT_EQ(winUsb->Counters().openHandles, 0u);
    EXPECT_EQ(kernel->Counters().openHandles, 0u);
}

TEST_F(SimUsbBusTest, HeldWritesWaitUntilLetGoAbortedOrTimedOutAsOnAPipeThatTheTrackerNeverEmpties)
{
    auto peer = std::make_shared<EchoPeer>();
    auto tracker = m_bus.Plug(peer);
    const WinUsbOpen open = OpenWinUsb();
    // A stream-start packet, so that streamStarts shows whether a write reached the tracker.
    const std::vector<uint8_t> packet = Packet(1, 0, {1});
    // Starts one write in its own thread. The task refers to open and packet in the test body,
    // which outlive the futures declared after them.
    auto write = [&]
    {
        return std::async(std::launch::async,
                          [&]
                          {
                              uint32_t written = 0;
                              return m_bus.WinUsbWritePipe(open.usb, 0x01, packet, written);
                          });
    };
    // Polls the counter for at most five seconds and then returns false, so a write that is never
    // held fails the check instead of looping forever.
    auto waitForHeldWrites = [&](uint64_t count)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (tracker->Counters().heldWrites != count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return tracker->Counters().heldWrites == count;
    };
    // Holds writes from here until Release.
    SimHeldWrites held(tracker);

    auto letGo = write();
    ASSERT_TRUE(waitForHeldWrites(1));
    EXPECT_EQ(letGo.wait_for(100ms), std::future_status::timeout) << "no time-out is set: it waits";
    held.Release();
    ASSERT_EQ(letGo.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(letGo.get(), SimError::Ok);
    EXPECT_EQ(tracker->Counters().streamStarts, 1u) << "the packet reached the tracker once let go";

    // Release ended the first hold. This one stays on for the remaining writes, past the abort and
    // the time-out.
    tracker->HoldWrites(true);
    auto aborted = write();
    ASSERT_TRUE(waitForHeldWrites(1));
    EXPECT_EQ(m_bus.WinUsbAbortPipe(open.usb, 0x01), SimError::Ok);
    ASSERT_EQ(aborted.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(aborted.get(), SimError::OperationAborted);

    EXPECT_EQ(m_bus.WinUsbSetPipePolicy(open.usb, 0x01, 7, 100), SimError::InvalidParameter) << "another policy";
    ASSERT_EQ(m_bus.WinUsbSetPipePolicy(open.usb, 0x01, SimUsbBus::kSimPipeTransferTimeout, 100), SimError::Ok);
    // There is no wait for the held count here, because the write ends by itself after 100 ms and
    // the poll could miss it.
    const auto began = std::chrono::steady_clock::now();
    auto timedOut = write();
    ASSERT_EQ(timedOut.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(timedOut.get(), SimError::SemTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 100ms);
    EXPECT_EQ(tracker->Counters().heldWrites, 0u);
    EXPECT_EQ(tracker->Counters().streamStarts, 1u) << "nothing of a write that failed reached the tracker";

    // Unplugging ends the held write with the code for a lost device, not the one for an abort.
    auto unplugged = write();
    ASSERT_TRUE(waitForHeldWrites(1));
    tracker->Unplug();
    ASSERT_EQ(unplugged.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(unplugged.get(), SimError::DeviceNotConnected);
    m_bus.WinUsbFree(open.usb);
    m_bus.CloseFile(open.file);
}
} // namespace
} // namespace VDNB2::sim
