/*
 * Resolves a device id to its USB tracker camera, and reduces one message exchange with that
 * camera to a status word or, along the same path, to an accepted-or-failed code.
 */
#include "device/TrackerDevice.h"
#include "camera/Camera.h"
#include "camera/usb/VDCamera_Smart.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"

namespace VDNB2
{
VDCamera_Smart* AsTracker(VDCamera* camera)
{
    return camera != nullptr && camera->IsUsbCamera() ? static_cast<VDCamera_Smart*>(camera) : nullptr;
}

NBErrorCode FindTrackerCamera(ApiRegistry& registry, NBDeviceId id, VDCamera_Smart*& tracker)
{
    if (!registry.HasDevice(id))
        return NB_ERROR_UNKNOWN_DEVICE;
    ThreadModel* device = registry.FindThreadModel(id);
    tracker = device != nullptr ? AsTracker(device->Camera()) : nullptr;
    return tracker != nullptr ? NB_OK : NB_ERROR_FAILED;
}

uint32_t ExchangeForStatus(VDCamera_Smart& tracker, UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs)
{
    // Preset so that after a failed send a status still at success means no reply was taken; a
    // value the caller left in the field must not pass for the tracker's word.
    params.status = kUsbStatusSuccess;
    if (tracker.SendUsbMessage(id, params, timeoutMs))
        return params.status;
    // A refused reply keeps the tracker's word; an exchange that took no reply has none.
    return params.status != kUsbStatusSuccess ? params.status : kUsbStatusExchangeFailed;
}

NBErrorCode ExchangeAccepted(VDCamera_Smart& tracker, UsbMessageId id, UsbMessageParams& params, uint32_t timeoutMs)
{
    return ExchangeForStatus(tracker, id, params, timeoutMs) == kUsbStatusSuccess ? NB_OK : NB_ERROR_FAILED;
}
} // namespace VDNB2
