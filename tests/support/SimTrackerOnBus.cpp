#include "SimUsbStandIns.h"

namespace VDNB2::test
{
SimTrackerOnBus SimTrackerOnBus::Plug(std::shared_ptr<sim::SimTrackerPeer> peer, const sim::SimTrackerOptions& options)
{
    InstallSimUsbStandIns();
    return SimTrackerOnBus(sim::SimUsbBus::Instance().Plug(std::move(peer), options));
}

SimTrackerOnBus SimTrackerOnBus::WinUsb(std::shared_ptr<sim::SimTrackerPeer> peer, const std::string& serial)
{
    sim::SimTrackerOptions options;
    options.transport = sim::SimTransport::WinUsb;
    options.serial = serial;
    return Plug(std::move(peer), options);
}

SimTrackerOnBus SimTrackerOnBus::KernelDriver(std::shared_ptr<sim::SimTrackerPeer> peer, uint32_t cameraId)
{
    sim::SimTrackerOptions options;
    options.transport = sim::SimTransport::KernelDriver;
    options.cameraId = cameraId;
    return Plug(std::move(peer), options);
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
