#include "device/Indicators.h"
#include "camera/Camera.h"
#include "camera/usb/VDCamera_Smart.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"
#include "device/TrackerDevice.h"
#include <vector>

namespace VDNB2
{
namespace
{
/// The colour word that every set-indicator message carries; its meaning is the tracker's.
constexpr uint32_t kIndicatorColourWord = 0x00FF00FF;

NBErrorCode SetIndicatorOnDevice(ApiRegistry& registry, NBDeviceId device, uint32_t indicator, uint32_t mode)
{
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    ThreadModel* model = registry.FindThreadModel(device);
    if (model == nullptr || model->Camera() == nullptr)
    {
        return NB_ERROR_FAILED;
    }
    if (VDCamera_Smart* tracker = AsTracker(model->Camera()))
    {
        UsbMessageParams params;
        params.indicator = static_cast<int32_t>(indicator);
        params.mode = static_cast<int32_t>(mode);
        params.colourWord = kIndicatorColourWord;
        return ExchangeAccepted(*tracker, UsbMessageId::SetIndicator, params, kTrackerReplyTimeout);
    }
    return model->SetIndicator(indicator, mode) ? NB_OK : NB_ERROR_FAILED;
}
} // namespace

NBErrorCode SetIndicatorOnDeviceOrGroup(ApiContext& api, int32_t id, uint32_t indicator, uint32_t mode)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDeviceGroup(id))
    {
        return SetIndicatorOnDevice(registry, id, indicator, mode);
    }
    std::vector<NBDeviceId> members;
    if (!registry.GetGroupDeviceIds(id, members))
    {
        return NB_ERROR_FAILED;
    }
    for (const NBDeviceId member : members)
    {
        const NBErrorCode result = SetIndicatorOnDevice(registry, member, indicator, mode);
        if (result != NB_OK)
        {
            return result;
        }
    }
    return NB_OK;
}

NBErrorCode GetDeviceIndicator(ApiContext& api, NBDeviceId id, uint32_t indicator, uint32_t* mode)
{
    if (!api.Registry().HasDevice(id))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (mode == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindTrackerCamera(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    UsbMessageParams params;
    params.indicator = static_cast<int32_t>(indicator);
    params.status = kUsbStatusSuccess;
    if (!tracker->SendUsbMessage(UsbMessageId::GetIndicator, params, kTrackerReplyTimeout))
    {
        return NB_ERROR_FAILED;
    }
    // A reply too short to carry a mode reads as a failed exchange, and its mode is no value of the tracker's:
    // the caller's mode stays as it was, as without any reply.
    if (params.status == kUsbStatusExchangeFailed)
    {
        return NB_ERROR_FAILED;
    }
    *mode = static_cast<uint32_t>(params.mode);
    return static_cast<NBErrorCode>(params.status);
}
} // namespace VDNB2
