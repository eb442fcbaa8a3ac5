#pragma once
// Finding devices, and starting and stopping their processing threads.
#include "nimbra2.h"

namespace VDNB2
{
class ApiContext;

/// Asks each camera kind for its devices and registers them; the present set becomes what was found.
bool DeviceEnumerate(ApiContext& api);
/// Starts the device's processing thread and waits up to 10 s for its camera to run; a thread that does not
/// report is stopped again. Starts the process-watch thread and the log with the first device. True when the
/// thread runs (also when it ran already).
bool DeviceStart(ApiContext& api, NBDeviceId id);
/// Stops the device's processing thread, waiting up to 10 s; stops the process watch and the log when no
/// device runs any more. False only when a running thread did not end in time (its handle is then kept).
bool DeviceStop(ApiContext& api, NBDeviceId id);
} // namespace VDNB2
