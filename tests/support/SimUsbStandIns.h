#pragma once
// Puts the simulated USB bus behind the library's USB calls.
// Windows build: the entries for SetupAPI, CreateFileA, CloseHandle, DeviceIoControl, CancelIoEx, WinUSB and
// GetAdaptersAddresses in the import tables of Nimbra2.dll (when loaded) and of the test program are pointed at
// stand-ins that serve the bus; calls that are not about a simulated device go on to the system. GetLastError
// needs no stand-in: the stand-ins set the thread's last error as the system does.
// Host build: the host's platform always serves the bus, so there is nothing to install.
#include "support/sim/SimUsbBus.h"
#include <cstdint>
#include <memory>
#include <string>

namespace VDNB2::test
{
/// Installs the stand-ins once for the rest of the process; later calls do nothing. Call it after the library
/// is loaded and before it first looks for a tracker. Throws std::runtime_error when the library's calls
/// cannot be redirected, since a test would then talk to real devices.
void InstallSimUsbStandIns();
/// Windows build: points the USB calls of another loaded module (a copy of the library) at the stand-ins too,
/// installing them first when needed. The redirection is kept for the rest of the process. Throws
/// std::runtime_error when the module imports none of the calls.
void InstallSimUsbStandInsIn(void* module);

/// A simulated tracker with `peer` on the bus for as long as this object lives: behind WinUSB with a serial
/// number, or behind the kernel driver with a camera id. The same code on both builds.
class SimTrackerOnBus
{
public:
    /// Installs the stand-ins when needed, then plugs the tracker in.
    static SimTrackerOnBus WinUsb(std::shared_ptr<sim::SimTrackerPeer> peer, const std::string& serial = "SIM00001");
    static SimTrackerOnBus KernelDriver(std::shared_ptr<sim::SimTrackerPeer> peer, uint32_t cameraId = 1);
    /// Either of the above, as the options say.
    static SimTrackerOnBus Plug(std::shared_ptr<sim::SimTrackerPeer> peer, const sim::SimTrackerOptions& options);

    /// Takes the tracker off the bus.
    ~SimTrackerOnBus();
    SimTrackerOnBus(SimTrackerOnBus&&) noexcept = default;
    SimTrackerOnBus& operator=(SimTrackerOnBus&&) noexcept;
    SimTrackerOnBus(const SimTrackerOnBus&) = delete;
    SimTrackerOnBus& operator=(const SimTrackerOnBus&) = delete;

    sim::SimTracker& Tracker() const { return *m_tracker; }
    sim::SimTracker* operator->() const { return m_tracker.get(); }

private:
    explicit SimTrackerOnBus(std::shared_ptr<sim::SimTracker> tracker) : m_tracker(std::move(tracker)) {}
    std::shared_ptr<sim::SimTracker> m_tracker;
};
} // namespace VDNB2::test
