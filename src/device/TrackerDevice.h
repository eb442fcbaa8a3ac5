#pragma once
// What the device operations share when a device is a USB tracker: finding its camera, and exchanging one
// message with it.
#include "camera/usb/UsbMessageId.h"
#include "camera/usb/UsbMessageParams.h"
#include "nimbra2.h"
#include <cstdint>

namespace VDNB2
{
class ApiRegistry;
class VDCamera;
class VDCamera_Smart;

/// The reply wait of an ordinary tracker message, ms.
inline constexpr uint32_t kTrackerReplyTimeout = 5000;
/// The reply wait of the messages that switch the metrics and sharpness modes and of the host addresses, ms.
inline constexpr uint32_t kTrackerShortReplyTimeout = 100;

/// The tracker camera of `camera`, or null when it is no USB tracker.
VDCamera_Smart* AsTracker(VDCamera* camera);

/// The tracker camera of a registered device. 1 when `id` is not a registered device (group ids included); 10
/// when its object went away or its camera is not a USB tracker.
NBErrorCode FindTrackerCamera(ApiRegistry& registry, NBDeviceId id, VDCamera_Smart*& tracker);

/// Exchanges one message and gives the status word of the reply, or 10 when no reply was taken. For messages
/// whose reply the tracker may refuse, the refusal's own status is given.
uint32_t ExchangeForStatus(VDCamera_Smart& tracker, UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs);

/// Exchanges one message; 0 when it was exchanged and the tracker accepted it, else 10.
NBErrorCode ExchangeAccepted(VDCamera_Smart& tracker, UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs);
} // namespace VDNB2
