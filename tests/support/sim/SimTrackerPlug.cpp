/*
 * Makes a simulated tracker whose serial number and way of starting its stream follow from its
 * transport, then plugs it onto the bus.
 */
#include "support/sim/SimulatedTracker.h"

namespace VDNB2::sim
{
PluggedSimTracker PlugSimulatedTracker(SimUsbBus& bus, SimTrackerOptions options, SimTrackerIdentity identity)
{
    const bool kernel = options.transport == SimTransport::KernelDriver;
    if (identity.serialNumber.empty())
        identity.serialNumber = kernel ? std::to_string(options.cameraId) : options.serial;
    auto tracker = std::make_shared<SimulatedTracker>(std::move(identity), kernel ? SimStreamStart::ByStreamRequest
                                                                                  : SimStreamStart::ByMessage);
    // The options are moved last, since their serial and camera id are read above.
    auto onBus = bus.Plug(tracker, std::move(options));
    return {std::move(tracker), std::move(onBus)};
}
} // namespace VDNB2::sim
