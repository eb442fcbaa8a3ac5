// The tracker camera's function-id file, which lies at a fixed Windows path; the host build maps that path
// below a folder of the test process's own.
#include "HostPlatform.h"
#include "camera/usb/UsbTrackerRegistry.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/sim/SimulatedTracker.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
class TrackerFunctionIdsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim::SimUsbBus::Instance().RemoveAll();
        m_path = host::HostPath(VDCamera_Smart::m_s_functionIdFile);
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        std::filesystem::remove(m_path);
    }
    void TearDown() override
    {
        std::filesystem::remove(m_path);
        sim::SimUsbBus::Instance().RemoveAll();
    }

    /// A streaming camera on a fresh tracker; the tracker is kept in m_tracker.
    std::unique_ptr<VDCamera_Smart> StartCamera(const std::string& serial)
    {
        m_tracker = sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), {sim::SimTransport::WinUsb, serial, 0});
        VDCamera_Smart enumerator("USB", nullptr);
        DeviceDescriptor descriptor;
        uint32_t count = 1;
        EXPECT_TRUE(enumerator.Enumerate(&descriptor, &count));
        auto camera = std::make_unique<VDCamera_Smart>("USB", serial.c_str());
        EXPECT_TRUE(camera->Start());
        return camera;
    }

    std::string m_path;
    sim::PluggedSimTracker m_tracker;
};

TEST_F(TrackerFunctionIdsTest, EachLineGivesItsLeadingNumber)
{
    std::ofstream(m_path) << "7\nabc\n  12x\n4294967296\n" << std::string(80, ' ') << "5\n9";
    auto camera = StartCamera("FIDS0001");
    const std::vector<uint32_t> expected{7, 0, 12, 4294967295u, 5, 9};
    EXPECT_EQ(m_tracker.tracker->FunctionIds(), expected);
    EXPECT_EQ(std::vector<uint32_t>(camera->FunctionIds().begin(), camera->FunctionIds().end()), expected);
}

TEST_F(TrackerFunctionIdsTest, AtMost1024AreTaken)
{
    {
        std::ofstream file(m_path);
        for (int i = 0; i < 1500; ++i)
            file << i << "\n";
    }
    auto camera = StartCamera("FIDS0002");
    const std::vector<uint32_t> ids = m_tracker.tracker->FunctionIds();
    ASSERT_EQ(ids.size(), 1024u);
    EXPECT_EQ(ids.back(), 1023u);
}

TEST_F(TrackerFunctionIdsTest, WithoutTheFileNothingIsSentAndTheStartSucceeds)
{
    auto camera = StartCamera("FIDS0003");
    EXPECT_EQ(camera->CurrentState(), CameraState::Streaming);
    EXPECT_EQ(m_tracker.tracker->MessageCount(sim::SimId::FunctionIds), 0u);
}

TEST_F(TrackerFunctionIdsTest, AFailedExchangeOfTheListFailsTheStartButKeepsTheCameraOpen)
{
    std::ofstream(m_path) << "1\n";
    m_tracker = sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), {sim::SimTransport::WinUsb, "FIDS0004", 0});
    VDCamera_Smart enumerator("USB", nullptr);
    DeviceDescriptor descriptor;
    uint32_t count = 1;
    ASSERT_TRUE(enumerator.Enumerate(&descriptor, &count));
    VDCamera_Smart camera("USB", "FIDS0004");
    m_tracker.tracker->SetReplyRule(sim::SimId::FunctionIds, sim::NoReply());
    EXPECT_FALSE(camera.Start());
    EXPECT_EQ(camera.CurrentState(), CameraState::Open);
    EXPECT_EQ(camera.TransportKind(), UsbTransportKind::WinUsb);
}
} // namespace
} // namespace VDNB2
