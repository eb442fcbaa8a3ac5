#include "camera/usb/KernelUsbConnection.h"
#include "UsbTransportFixture.h"

namespace VDNB2
{
namespace
{
using namespace transport_test;

/// One packet as the driver returns it in a read buffer: 16-byte header, payload, 2 end bytes.
Bytes DriverPacket(const Bytes& payload)
{
    Bytes packet(16, 0);
    packet[0] = 'Q';
    packet[1] = 'X';
    packet[2] = 3;
    const auto length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.push_back('X');
    packet.push_back('Q');
    return packet;
}

TEST(KernelReadBufferTest, DeliversEveryWholePacketInPlaceAndDiscardsTheRest)
{
    struct Case
    {
        const char* name;
        Bytes buffer;
        std::vector<Bytes> expected;
    };
    Bytes twoAndTen = DriverPacket(Message(30, 1));
    const Bytes second = DriverPacket(Message(0, 0));
    twoAndTen.insert(twoAndTen.end(), second.begin(), second.end());
    twoAndTen.insert(twoAndTen.end(), 10, 0xAB);
    Bytes cutShort = DriverPacket(Message(20, 5));
    const Bytes third = DriverPacket(Message(50, 7));
    cutShort.insert(cutShort.end(), third.begin(), third.end() - 1);
    Bytes hugeLength = DriverPacket(Message(4, 1));
    hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = 0xFF;
    for (const Case& c :
         {Case{"two packets and 10 bytes", twoAndTen, {Message(30, 1), Message(0, 0)}},
          Case{"a packet cut short", cutShort, {Message(20, 5)}}, Case{"a length beyond the buffer", hugeLength, {}},
          Case{"fewer than 18 bytes", Bytes(17, 0), {}}, Case{"empty", {}, {}}})
    {
        SCOPED_TRACE(c.name);
        Received received;
        EXPECT_EQ(DeliverKernelReadBuffer(c.buffer, received.Sink()), c.expected.size());
        EXPECT_EQ(received.Messages(), c.expected);
    }
}

class KernelUsbConnectionTest : public UsbBusTest
{
protected:
    void SetCallbacks(KernelUsbConnection& connection)
    {
        connection.SetDataCallback(m_data.Sink());
        connection.SetImageCallback(m_images.Sink());
    }
    Received m_data;
    Received m_images;
};

TEST_F(KernelUsbConnectionTest, OpenFailsWithTheCodeOfWhatIsMissing)
{
    KernelUsbConnection connection;
    SetCallbacks(connection);
    EXPECT_EQ(connection.Open(0), UsbOpenError::NotFound);

    const auto a = PlugKernel(11);
    const auto b = PlugKernel(22);
    const auto c = PlugKernel(33);
    EXPECT_EQ(connection.Open(3), UsbOpenError::IndexOutOfRange);
    KernelUsbConnection withoutCallbacks;
    withoutCallbacks.SetImageCallback(m_images.Sink());
    EXPECT_EQ(withoutCallbacks.Open(0), UsbOpenError::CallbackMissing);

    ASSERT_EQ(connection.Open(1), NB_OK);
    EXPECT_EQ(connection.CameraId(), 22u);
    EXPECT_EQ(connection.Open(1), UsbOpenError::AlreadyOpen);
}

TEST_F(KernelUsbConnectionTest, CloseCancelsTheBlockedReads)
{
    const auto plugged = PlugKernel(5);
    KernelUsbConnection connection;
    SetCallbacks(connection);
    ASSERT_EQ(connection.Open(0), NB_OK);
    ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_EQ(plugged.tracker->Counters().pendingReads, 0u);
    UsbReplyTarget target;
    EXPECT_EQ(connection.Transfer(Message(24, 0), &target), NB_ERROR_FAILED);
    // The destructor of a closed connection has nothing left to do; of an open one it closes first.
    {
        KernelUsbConnection open;
        SetCallbacks(open);
        ASSERT_EQ(open.Open(0), NB_OK);
        ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    }
    EXPECT_EQ(plugged.tracker->Counters().pendingReads, 0u);
}

TEST_F(KernelUsbConnectionTest, CloseGivesUpOnReadsThatTheDriverNeverEndsAndTheReadersEndWhenItLetsThemGo)
{
    const auto plugged = PlugKernel(5);
    auto connection = std::make_unique<KernelUsbConnection>();
    SetCallbacks(*connection);
    ASSERT_EQ(connection->Open(0), NB_OK);
    ASSERT_TRUE(plugged.tracker->WaitForPendingReads(2, 20s));
    sim::SimHeldReads held(plugged.tracker);
    ASSERT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().heldReads == 2; }));
    const auto unstick = [&] { held.Release(); };

    EXPECT_TRUE(EndsWithin(
        5s, [&] { connection->Close(); }, unstick))
        << "the close waits for the readers";
    EXPECT_FALSE(connection->IsOpen());
    // Each reader keeps its stream file while it hangs; the connection opens anew beside them.
    ASSERT_EQ(connection->Open(0), NB_OK);
    ASSERT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().heldReads == 4; }));
    EXPECT_EQ(plugged.tracker->Counters().openHandles, 4u);
    EXPECT_TRUE(EndsWithin(
        5s, [&] { connection.reset(); }, unstick))
        << "the destruction waits for the readers";

    held.Release();
    EXPECT_TRUE(WaitUntil([&] { return plugged.tracker->Counters().openHandles == 0; }))
        << "the readers that were given up end and close their files";
    EXPECT_EQ(plugged.tracker->Counters().pendingReads, 0u);
    KernelUsbConnection again;
    SetCallbacks(again);
    ASSERT_EQ(again.Open(0), NB_OK);
    plugged.peer->SendData(Message(40, 3));
    ASSERT_TRUE(m_data.WaitFor(1));
    EXPECT_EQ(m_data.Messages(), std::vector<Bytes>{Message(40, 3)});
}

TEST_F(KernelUsbConnectionTest, StreamMessagesReachTheirCallbacks)
{
    const auto plugged = PlugKernel(5);
    plugged.tracker->SetJoinPackets(true);
    KernelUsbConnection connection;
    SetCallbacks(connection);
    ASSERT_EQ(connection.Open(0), NB_OK);
    const std::vector<Bytes> sentData = {Message(24, 1), Message(100, 2), Message(24, 3)};
    const std::vector<Bytes> sentImages = {Message(1 << 20, 4)};
    for (const Bytes& message : sentData)
        plugged.peer->SendData(message);
    plugged.peer->SendImage(sentImages[0]);
    ASSERT_TRUE(m_data.WaitFor(sentData.size()));
    ASSERT_TRUE(m_images.WaitFor(1));
    EXPECT_EQ(m_data.Messages(), sentData);
    EXPECT_EQ(m_images.Messages(), sentImages);
    EXPECT_TRUE(m_images.Kept().empty()) << "the messages stay in the reader's buffer";
}

TEST_F(KernelUsbConnectionTest, FailedReadsAreRetried)
{
    const auto plugged = PlugKernel(5);
    KernelUsbConnection connection;
    SetCallbacks(connection);
    plugged.tracker->FailDriverReads(6);
    ASSERT_EQ(connection.Open(0), NB_OK);
    plugged.peer->SendData(Message(24, 9));
    ASSERT_TRUE(m_data.WaitFor(1));
    EXPECT_EQ(m_data.Messages(), std::vector<Bytes>{Message(24, 9)});
}

TEST_F(KernelUsbConnectionTest, TransferSendsTheMessageAndReceivesTheReply)
{
    const auto plugged = PlugKernel(5);
    KernelUsbConnection connection;
    SetCallbacks(connection);
    ASSERT_EQ(connection.Open(0), NB_OK);

    Bytes reply(64, 0);
    UsbReplyTarget target{reply, 0};
    ASSERT_EQ(connection.Transfer(Message(40, 3), &target), NB_OK);
    ASSERT_EQ(target.length, 40u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 40), Message(40, 3));

    EXPECT_EQ(connection.Transfer(Message(24, 0), nullptr), NB_OK);
    EXPECT_EQ(plugged.peer->m_messages, 2);

    plugged.tracker->SetFault(sim::SimChannel::Reply, sim::SimFault::Drop(), 1);
    EXPECT_EQ(connection.Transfer(Message(24, 0), &target), NB_ERROR_NOT_STREAMING);
}

TEST_F(KernelUsbConnectionTest, StreamAndCancelRequestsReachTheDriver)
{
    const auto plugged = PlugKernel(5);
    KernelUsbConnection connection;
    SetCallbacks(connection);
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_TRUE(connection.StartStream());
    EXPECT_EQ(plugged.peer->m_starts, 1);
    EXPECT_TRUE(connection.StopStream());
    EXPECT_EQ(plugged.peer->m_stops, 1);
    EXPECT_TRUE(connection.CalibrationStart());
    EXPECT_TRUE(connection.CancelOperation());
    EXPECT_EQ(plugged.peer->m_cancels, 1);
    connection.Close();
    EXPECT_FALSE(connection.StartStream());
}
} // namespace
} // namespace VDNB2
