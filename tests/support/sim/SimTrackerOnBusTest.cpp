// The simulated tracker standing on the simulated bus, reached through the library's own transports: what the
// camera relies on when it opens, identifies and starts a tracker, on both transports.
#include "camera/usb/KernelUsbConnection.h"
#include "camera/usb/UsbMessageCodec.h"
#include "camera/usb/WinUsbConnection.h"
#include "support/sim/SimBytes.h"
#include "support/sim/SimulatedTracker.h"
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace VDNB2::sim
{
namespace
{
using namespace std::chrono_literals;

/// The ids of what a transport's callback delivered, in order.
class Delivered
{
public:
    // The sink carries a plain pointer to this object, so the object has to outlive the
    // connection's callbacks. Here both are members of the fixture, while the connections are
    // locals of the test bodies and go first.
    UsbMessageSink Sink() { return {&Delivered::Receive, this}; }

    /// Waits until `count` messages of `id` arrived; gives their ids and the last such message.
    bool WaitFor(uint64_t id, size_t count, std::vector<uint8_t>* last = nullptr)
    {
        std::unique_lock lock(m_mutex);
        // Messages are counted from the beginning, not from this call, so a wait for messages that
        // came earlier returns at once. After 5 s without enough of them the result is false.
        const bool ok = m_cond.wait_for(
            lock, 5s, [&] { return static_cast<size_t>(std::count(m_ids.begin(), m_ids.end(), id)) >= count; });
        // When no such message came, the lookup makes an empty entry and `last` ends up empty.
        if (last)
            *last = m_last[id];
        return ok;
    }

private:
    static void Receive(std::span<const uint8_t> message, void* context, UsbBytes*)
    {
        auto& self = *static_cast<Delivered*>(context);
        std::lock_guard lock(self.m_mutex);
        const uint64_t id = ReadSimHeader(message).messageId;
        self.m_ids.push_back(id);
        // The bytes are copied so that a waiting test can look at them after the callback has
        // returned.
        self.m_last[id].assign(message.begin(), message.end());
        self.m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<uint64_t> m_ids;
    std::map<uint64_t, std::vector<uint8_t>> m_last;
};

/// One exchange through `transfer`, built and decoded by the library's codec.
template <typename TransferFn>
UsbReplyOutcome Exchange(TransferFn&& transfer, UsbMessageId id, UsbMessageParams& params)
{
    // One buffer of 1,048,576 bytes serves both directions: the request is built in it and the
    // reply then overwrites it.
    std::vector<uint8_t> buffer(1 << 20);
    // A request that cannot be built has length 0, so an empty request is handed to the transfer.
    const size_t length = BuildUsbRequest(id, params, buffer, 0.0).value_or(0);
    UsbReplyTarget reply{buffer, static_cast<uint32_t>(buffer.size())};
    // A failed transfer gives this outcome whatever `id` was asked for; the tests only compare
    // with Decoded.
    if (transfer(std::span(buffer).first(length), &reply) != NB_OK)
        return UsbReplyOutcome::LinkTestFailed;
    return DecodeUsbReply(id, std::span(buffer).first(reply.length), params, {});
}

class SimTrackerOnBusTest : public ::testing::Test
{
protected:
    // The bus outlives the test, so a tracker left on it would still be there for the next one.
    // The destructor also runs after a failed ASSERT.
    ~SimTrackerOnBusTest() override { SimUsbBus::Instance().RemoveAll(); }

    /// Identifies the tracker, starts its stream and sees records and images come.
    template <typename TransferFn>
    void IdentifyAndStream(const PluggedSimTracker& plugged, TransferFn&& transfer, const std::function<void()>& start)
    {
        UsbMessageParams link;
        EXPECT_EQ(Exchange(transfer, UsbMessageId::LinkTest, link), UsbReplyOutcome::Decoded);
        DeviceDescriptor info;
        UsbMessageParams params;
        params.information = &info;
        EXPECT_EQ(Exchange(transfer, UsbMessageId::DeviceInfo, params), UsbReplyOutcome::Decoded);
        EXPECT_EQ(std::string(info.serialNumber), plugged.tracker->Identity().serialNumber);

        // How a stream is started differs by transport, so the caller passes it in; the rest of
        // the sequence is shared.
        start();
        ASSERT_TRUE(plugged.tracker->WaitForStreaming(true, 5s));
        std::vector<uint8_t> record;
        ASSERT_TRUE(m_data.WaitFor(SimId::TrackingRecord, 3, &record));
        EXPECT_EQ(record.size(), kSimHeaderSize + kSimTrackingPayloadLong);
        std::vector<uint8_t> image;
        ASSERT_TRUE(m_images.WaitFor(SimId::CameraImage, 1, &image));
        // After the pixel offset come 64 * 48 = 3072 bytes.
        EXPECT_EQ(image.size(), SimImagePixelOffset({}) + 64u * 48u);
        // The report is expected on the data channel, beside the tracking records.
        ASSERT_TRUE(plugged.tracker->EmitDormexReport(10));
        EXPECT_TRUE(m_data.WaitFor(SimId::DormexReport, 1));
    }

    Delivered m_data, m_images;
};

TEST_F(SimTrackerOnBusTest, WinUsbTrackerIsIdentifiedAndStreamsAfterItsStartMessage)
{
    // No identity is given, so the tracker reports the serial from these options.
    const PluggedSimTracker plugged =
        PlugSimulatedTracker(SimUsbBus::Instance(), {.transport = SimTransport::WinUsb, .serial = "SIMBUS01"});
    WinUsbConnection connection;
    connection.SetDataCallback(m_data.Sink());
    connection.SetImageCallback(m_images.Sink());
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_FALSE(plugged.tracker->IsStreaming()) << "the start control packet only opens the connection";
    const auto transfer = [&](std::span<uint8_t> request, UsbReplyTarget* reply)
    { return connection.Transfer(request, reply, 5000); };
    IdentifyAndStream(plugged, transfer,
                      [&]
                      {
                          UsbMessageParams start;
                          EXPECT_EQ(Exchange(transfer, UsbMessageId::StartStreaming, start), UsbReplyOutcome::Decoded);
                      });
    connection.Close();
}

TEST_F(SimTrackerOnBusTest, KernelDriverTrackerIsIdentifiedAndStreamsAfterTheDriversStart)
{
    // With an empty serial the tracker is known by its camera id: 0x42 is 66, hence the serial
    // number "66" below.
    const PluggedSimTracker plugged = PlugSimulatedTracker(
        SimUsbBus::Instance(), {.transport = SimTransport::KernelDriver, .serial = "", .cameraId = 0x42});
    KernelUsbConnection connection;
    connection.SetDataCallback(m_data.Sink());
    connection.SetImageCallback(m_images.Sink());
    ASSERT_EQ(connection.Open(0), NB_OK);
    EXPECT_EQ(plugged.tracker->Identity().serialNumber, "66");
    const auto transfer = [&](std::span<uint8_t> request, UsbReplyTarget* reply)
    { return connection.Transfer(request, reply); };
    IdentifyAndStream(plugged, transfer, [&] { EXPECT_TRUE(connection.StartStream()); });
    EXPECT_TRUE(connection.StopStream());
    // The stop is awaited before the close, so it is seen to come from the stop request.
    EXPECT_TRUE(plugged.tracker->WaitForStreaming(false, 5s));
    connection.Close();
}
} // namespace
} // namespace VDNB2::sim
