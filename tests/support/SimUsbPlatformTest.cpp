// The platform's USB wrappers over simulated trackers: on Windows through the system calls and their stand-ins,
// on the host through the host's platform. The same test on both.
#include "platform/Usb.h"
#include "support/SimUsbStandIns.h"
#include <future>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;

constexpr platform::InterfaceClassId kKernelDriverClass{
    0xD8802EE3, 0xE6FC, 0x450D, {0xAF, 0x41, 0xC4, 0xBA, 0x88, 0x9A, 0xDD, 0x93}};
constexpr platform::InterfaceClassId kWinUsbClass{
    0x77CC4177, 0x0542, 0x4EDA, {0xBD, 0x2A, 0x00, 0x19, 0x97, 0xF1, 0x0F, 0x4C}};

/// Answers each message with its first byte; streams nothing.
class FirstBytePeer : public sim::SimTrackerPeer
{
public:
    void OnAttach(sim::SimTrackerSink& sink) override { m_sink = &sink; }
    void OnDetach() override { m_sink = nullptr; }
    void OnMessage(std::span<const uint8_t> message, bool, sim::SimTrackerSink& sink) override
    {
        if (!message.empty())
        {
            sink.Reply(message.first(1));
        }
    }
    void OnStreamStart() override {}
    void OnStreamStop() override {}
    sim::SimTrackerSink* m_sink = nullptr;
};

std::vector<uint8_t> Packet(uint8_t type, uint32_t id, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> bytes = {
        'Q', 'X', type, 0, static_cast<uint8_t>(payload.size()), 0, 0, 0, static_cast<uint8_t>(id), 0, 0, 0};
    uint32_t sum = 0;
    for (uint8_t b : bytes)
    {
        sum += b;
    }
    bytes.insert(bytes.end(), {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0, 0});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.insert(bytes.end(), {'X', 'Q'});
    return bytes;
}

TEST(SimUsbPlatform, WinUsbTrackersAreFoundOpenedAndSpokenTo)
{
    EXPECT_EQ(platform::CountPresentDevices(kWinUsbClass), 0u);
    auto peer = std::make_shared<FirstBytePeer>();
    SimTrackerOnBus first = SimTrackerOnBus::WinUsb(peer, "ABC123");
    SimTrackerOnBus second = SimTrackerOnBus::WinUsb(std::make_shared<FirstBytePeer>(), "DEF456");
    ASSERT_EQ(platform::CountPresentDevices(kWinUsbClass), 2u);
    EXPECT_EQ(platform::CountPresentDevices(kKernelDriverClass), 0u);
    const std::optional<std::string> path = platform::GetDeviceInterfacePath(kWinUsbClass, 0);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "\\\\?\\usb#vid_2b6d&pid_0101#ABC123#{77cc4177-0542-4eda-bd2a-001997f10f4c}");
    EXPECT_NE(platform::GetDeviceInterfacePath(kWinUsbClass, 1), std::nullopt);
    EXPECT_EQ(platform::GetDeviceInterfacePath(kWinUsbClass, 2), std::nullopt);

    const platform::DeviceFile file = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Overlapped);
    ASSERT_TRUE(file.IsOpen());
    const platform::WinUsbInterface usb = platform::WinUsbInterface::Initialize(file);
    ASSERT_TRUE(usb.IsInitialized());
    EXPECT_EQ(usb.QueryPipe(0), (platform::UsbPipeInfo{2, 0x01, 512, 0}));
    EXPECT_EQ(usb.QueryPipe(3), std::nullopt);
    const std::vector<uint8_t> request = Packet(2, 7, {9, 8});
    EXPECT_EQ(usb.WritePipe(0x01, request), request.size());
    std::vector<uint8_t> buffer(256);
    const std::optional<std::size_t> read = usb.ReadPipe(0x81, buffer);
    ASSERT_TRUE(read);
    buffer.resize(*read);
    EXPECT_EQ(buffer, Packet(1, 7, {9}));

    // A read blocks until the pipe is aborted; after an unplug, reads and writes fail.
    auto blocked = std::async(std::launch::async,
                              [&]
                              {
                                  std::vector<uint8_t> room(64);
                                  return usb.ReadPipe(0x82, room);
                              });
    ASSERT_TRUE(first->WaitForPendingReads(1, 5s));
    EXPECT_EQ(blocked.wait_for(30ms), std::future_status::timeout);
    usb.AbortPipe(0x82);
    EXPECT_EQ(blocked.get(), std::nullopt);
    first->Unplug();
    EXPECT_EQ(usb.WritePipe(0x01, request), 0u);
    EXPECT_EQ(usb.ReadPipe(0x81, buffer), std::nullopt);
    EXPECT_EQ(platform::CountPresentDevices(kWinUsbClass), 1u);
    EXPECT_FALSE(platform::DeviceFile::Open(*path, platform::DeviceFileMode::Overlapped).IsOpen());
}

TEST(SimUsbPlatform, KernelDriverCamerasAnswerRequestsAndReadsEndWhenCancelled)
{
    auto peer = std::make_shared<FirstBytePeer>();
    SimTrackerOnBus tracker = SimTrackerOnBus::KernelDriver(peer, 0x0A0B0C0D);
    ASSERT_EQ(platform::CountPresentDevices(kKernelDriverClass), 1u);
    const std::optional<std::string> path = platform::GetDeviceInterfacePath(kKernelDriverClass, 0);
    ASSERT_TRUE(path);
    const platform::DeviceFile control = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Synchronous);
    ASSERT_TRUE(control.IsOpen());

    std::vector<uint8_t> list(128);
    platform::IoControlResult result = control.IoControl(sim::SimIoctl::ListCameras, {}, list);
    ASSERT_TRUE(result.succeeded);
    ASSERT_EQ(result.bytesReturned, 4u);
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));

    const std::vector<uint8_t> transfer = {0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0x55, 0x66};
    std::vector<uint8_t> reply(8);
    result = control.IoControl(sim::SimIoctl::Transfer, transfer, reply);
    ASSERT_TRUE(result.succeeded);
    EXPECT_EQ(result.bytesReturned, 1u);
    EXPECT_EQ(reply[0], 0x55);
    tracker->SetFault(sim::SimChannel::Reply, sim::SimFault::Drop());
    result = control.IoControl(sim::SimIoctl::Transfer, transfer, reply);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.systemError, 21u) << "a transfer that is not answered is not ready";

    const platform::DeviceFile data = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Synchronous);
    const std::vector<uint8_t> camera = {0x0D, 0x0C, 0x0B, 0x0A};
    const std::vector<uint8_t> bind = {0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0};
    ASSERT_TRUE(data.IoControl(sim::SimIoctl::BindStream, bind, {}).succeeded);
    auto blocked = std::async(std::launch::async,
                              [&]
                              {
                                  std::vector<uint8_t> room(1024);
                                  return data.IoControl(sim::SimIoctl::ReadStream, camera, room);
                              });
    ASSERT_TRUE(tracker->WaitForPendingReads(1, 5s));
    EXPECT_EQ(blocked.wait_for(30ms), std::future_status::timeout);
    data.CancelPending();
    EXPECT_FALSE(blocked.get().succeeded);

    const std::vector<uint8_t> message = {1, 2, 3};
    peer->m_sink->SendData(message);
    std::vector<uint8_t> room(1024);
    result = data.IoControl(sim::SimIoctl::ReadStream, camera, room);
    ASSERT_TRUE(result.succeeded);
    room.resize(result.bytesReturned);
    EXPECT_EQ(room, Packet(3, 0, message));
}

TEST(SimUsbPlatform, NetworkAdaptersAreTheBusList)
{
    InstallSimUsbStandIns();
    sim::SimUsbBus& bus = sim::SimUsbBus::Instance();
    const std::vector<sim::SimNetworkAdapter> before = bus.NetworkAdapters();
    bus.SetNetworkAdapters({{true, {1, 2, 3, 4, 5, 6}, 0x1, 6}, {false, {7, 8}, 0x0, 24}});
    const std::optional<platform::NetworkAdapterList> list = platform::ListNetworkAdapters();
    bus.SetNetworkAdapters({});
    const std::optional<platform::NetworkAdapterList> none = platform::ListNetworkAdapters();
    bus.SetNetworkAdapters(before);

    ASSERT_TRUE(list);
    EXPECT_GE(list->systemBufferSize, 2 * 448u);
    ASSERT_EQ(list->adapters.size(), 2u);
    EXPECT_EQ(list->adapters[0], (platform::NetworkAdapter{true, {1, 2, 3, 4, 5, 6, 0, 0}, 6, 0x1, 6}));
    EXPECT_EQ(list->adapters[1], (platform::NetworkAdapter{false, {7, 8, 0, 0, 0, 0, 0, 0}, 2, 0x0, 24}));
    EXPECT_EQ(none, std::nullopt);
}
} // namespace
} // namespace VDNB2::test
