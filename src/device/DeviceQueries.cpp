/*
 * Lists the present devices and answers queries about one device's description and state,
 * translating the registry's types into the public records and codes. EnumerateDevices first
 * searches for devices again and then reads the registry's present set, while the other two calls
 * work on an id that is already registered. Those two test the id before the output pointer, so an
 * unknown id with a null pointer gives the unknown-device code.
 */
#include "camera/DeviceDescriptor.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/DeviceLifecycle.h"

#include <algorithm>
#include <cstring>

namespace VDNB2
{
namespace
{
// Reads at most one byte less than the array size, so at least one zero always ends the copy, and
// the zeroed tail leaves no old bytes in the caller's record.
void CopyText(char (&to)[NB_DEVICE_TEXT_SIZE], const char (&from)[kDescriptorTextSize])
{
    static_assert(NB_DEVICE_TEXT_SIZE == kDescriptorTextSize);
    const std::size_t length = strnlen(from, kDescriptorTextSize - 1);
    std::memcpy(to, from, length);
    std::memset(to + length, 0, NB_DEVICE_TEXT_SIZE - length);
}

NBDeviceStatus StatusOf(CameraState state)
{
    switch (state)
    {
    case CameraState::Closed:
        return NB_DEVICE_STATUS_CLOSED;
    case CameraState::Open:
        return NB_DEVICE_STATUS_OPEN;
    case CameraState::Streaming:
        return NB_DEVICE_STATUS_STREAMING;
    case CameraState::Lost:
        break;
    }
    // Lost ends here, as does a value outside the enumeration.
    return NB_DEVICE_STATUS_LOST;
}
} // namespace

NBErrorCode EnumerateDevices(ApiContext& api, int32_t* count, NBDeviceId* ids)
{
    // A null ids is accepted with a count of 0, which lets a caller ask for the number of devices
    // first.
    if (!count || (!ids && *count > 0))
        return NB_ERROR_INVALID_ARGUMENT;
    DeviceEnumerate(api);
    const auto present = api.Registry().GetPresentDeviceIds();
    if (!present)
        return NB_ERROR_FAILED;
    // A negative count becomes a capacity of 0. With room for 2 ids and 3 devices present, 2 ids
    // are copied, count becomes 3 and the result is NB_ERROR_BUFFER_TOO_SMALL.
    const auto capacity = static_cast<std::size_t>(std::max(*count, 0));
    const std::size_t copied = std::min(capacity, present->size());
    if (copied > 0)
        std::copy_n(present->begin(), copied, ids);
    *count = static_cast<int32_t>(present->size());
    return capacity < present->size() ? NB_ERROR_BUFFER_TOO_SMALL : NB_OK;
}

NBErrorCode GetDeviceInfo(ApiContext& api, NBDeviceId id, NBDeviceInfoRecord* info)
{
    DeviceDescriptor descriptor;
    if (!api.Registry().GetDeviceDescriptor(id, &descriptor))
        return NB_ERROR_UNKNOWN_DEVICE;
    if (!info)
        return NB_ERROR_INVALID_ARGUMENT;
    info->sensorWidth = descriptor.sensorWidth;
    info->sensorHeight = descriptor.sensorHeight;
    CopyText(info->serialNumber, descriptor.serialNumber);
    CopyText(info->deviceName, descriptor.deviceName);
    return NB_OK;
}

NBErrorCode GetDeviceStatus(ApiContext& api, NBDeviceId id, int32_t* status)
{
    if (!api.Registry().HasDevice(id))
        return NB_ERROR_UNKNOWN_DEVICE;
    if (!status)
        return NB_ERROR_INVALID_ARGUMENT;
    *status = StatusOf(api.Registry().UpdateDeviceStatus(id));
    return NB_OK;
}
} // namespace VDNB2
