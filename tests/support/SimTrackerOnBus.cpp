#include "SimUsbStandIns.h"

namespace VDNB2::test
{
SimTrackerOnBus SimTrackerOnBus::WinUsb(std::shared_ptr<sim::SimTrackerPeer> peer, const std::string& serial)
{
    InstallSimUsbStandIns();
    sim::SimTrackerOptions options;
    options.transport = sim::SimTransport::WinUsb;
    options.serial = serial;
    return SimTrackerOnBus(sim::SimUsbBus::Instance().Plug(std::move(peer), options));
}

SimTrackerOnBus SimTrackerOnBus::KernelDriver(std::shared_ptr<sim::SimTrackerPeer> peer, uint32_t cameraId)
{
    InstallSimUsbStandIns();
    sim::SimTrackerOptions options;
    options.transport = sim::SimTransport::KernelDriver;
    options.cameraId = cameraId;
    return SimTrackerOnBus(sim::SimUsbBus::Instance().Plug(std::move(peer), options));
}

SimTrackerOnBus::~SimTrackerOnBus()
{
    sim::SimUsbBus::Instance().Remove(m_tracker);
}

SimTrackerOnBus& SimTrackerOnBus::operator=(SimTrackerOnBus&& other) noexcept
{
    if (this != &other)
    {
        sim::SimUsbBus::Instance().Remove(m_tracker);
        m_tracker = std::move(other.m_tracker);
    }
    return *this;
}
} // namespace VDNB2::test
