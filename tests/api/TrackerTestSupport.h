#pragma once
// Simulated trackers on the bus as the tests of the public interface use them.
#include "nimbra2.h"
#include "support/sim/SimulatedTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace VDNB2::test
{
/// How long one frame request of these tests waits.
inline constexpr int32_t kFrameWaitMs = 2000;

struct PluggedTracker
{
    std::shared_ptr<sim::SimulatedTracker> tracker;
    std::shared_ptr<sim::SimTracker> onBus;
    std::string serial; ///< as the library reports it
    NBDeviceId id = 0;
};

/// Plugs a tracker numbered `number` onto the bus, streaming `sample`, and enumerates it. Each test's trackers need
/// numbers that no other test of the process uses, since a device keeps its id by serial number.
PluggedTracker PlugTracker(sim::SimTransport transport, uint32_t number, const sim::SimTrackingSample& sample = {});

/// The fixture of the tests that run on each transport with trackers on the simulated bus: the known folders and
/// the bus stand in for the system's, and after each test every device is stopped and every tracker taken off.
class TrackerBusTest : public ::testing::TestWithParam<sim::SimTransport>
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// A tracker of its own on the bus over the test's transport, streaming `sample`, and enumerated. The
    /// fixture's suites number their trackers in one sequence from 701 on.
    PluggedTracker Plug(const sim::SimTrackingSample& sample = {}) const;
};

/// The parameters of a suite that runs on both transports, and the names its tests take from them.
inline const auto kBothTransports = ::testing::Values(sim::SimTransport::WinUsb, sim::SimTransport::KernelDriver);
std::string TransportName(const ::testing::TestParamInfo<sim::SimTransport>& info);

/// A tracking sample with the left eye found and the right one not: the weighted gaze point at (30, 70) and the
/// left eye's at (25, 40), its pupil at x 12.
sim::SimTrackingSample LeftEyeSample();

/// The serial number that the library reports for a device; empty when it has none.
std::string SerialOf(NBDeviceId id);

/// The devices that one fresh enumeration lists, by serial number.
std::map<std::string, NBDeviceId> EnumeratedSerials();

/// The registered device with this serial number after a fresh enumeration; 0 when none.
NBDeviceId FindDevice(const std::string& serial);

/// The address of a service function, as NBSystem_GetSettings hands it out; null when none came.
void* ServiceAddress(const char* name);
template <class Function> Function Service(const char* name)
{
    return reinterpret_cast<Function>(ServiceAddress(name));
}

/// Waits for a frame for which `accept` holds; false when none came within a few seconds.
template <class Accept> bool WaitForFrame(NBDeviceId id, NBFrameRecord& frame, Accept accept)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
        if (NBDevice_GetFrame(id, kFrameWaitMs, &frame) == NB_OK && accept(frame))
            return true;
    return false;
}
} // namespace VDNB2::test
