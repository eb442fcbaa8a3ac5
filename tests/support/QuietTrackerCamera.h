#pragma once
// A USB camera streaming from a simulated tracker that keeps quiet, for feeding the camera's callbacks by hand.
#include "camera/usb/VDCamera_Smart.h"
#include "support/sim/SimUsbBus.h"
#include "support/sim/SimulatedTracker.h"

#include <memory>

namespace VDNB2::test
{
/// Plugs a WinUSB tracker with this serial number that sends nothing of its own accord, and starts a camera on
/// it, so that a grab neither reconnects nor meets messages other than the caller's. False when the camera could
/// not be started.
inline bool StartQuietCamera(const char* serial, sim::PluggedSimTracker& tracker,
                             std::unique_ptr<VDCamera_Smart>& camera)
{
    tracker = sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), {sim::SimTransport::WinUsb, serial, 0});
    tracker.tracker->SetStream({0.0, 0.0, false});
    VDCamera_Smart enumerator("USB Camera", nullptr);
    DeviceDescriptor descriptors[4];
    uint32_t count = 4;
    if (!enumerator.Enumerate(descriptors, &count))
        return false;
    camera = std::make_unique<VDCamera_Smart>("USB Camera", serial);
    return camera->Start();
}
} // namespace VDNB2::test
