#pragma once
// Indicators of a device: numbered lights whose modes mean what the tracker says. A file device keeps the modes
// it is given in its device object and does nothing further with them.
#include "nimbra2.h"
#include <cstdint>

namespace VDNB2
{
class ApiContext;

/// Sets the indicator's mode on a device, or on each member of a group in list order until the first failure.
/// A tracker is sent the mode (blocking up to 5 s for its answer); a file device keeps it in its device object.
/// 0 (also for an empty group); 1 for an unregistered device or member (later members are not touched); 10 when
/// the tracker refused or did not answer, the device object's lock timed out, or the device went away.
NBErrorCode SetIndicatorOnDeviceOrGroup(ApiContext& api, int32_t id, uint32_t indicator, uint32_t mode);
/// Reads an indicator's mode back from a tracker (blocking up to 5 s). 1 for an id that is not a registered device
/// (group ids included); 10 for a file device, whose modes cannot be read back, and when the tracker did not
/// answer, answered too short to carry a mode, or answered with status 10 (`*mode` is then left as it was); 8 for
/// a null `mode`; otherwise the tracker's status word, with `*mode` from its reply.
NBErrorCode GetDeviceIndicator(ApiContext& api, NBDeviceId id, uint32_t indicator, uint32_t* mode);
} // namespace VDNB2
