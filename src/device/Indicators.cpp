#include "device/Indicators.h"
#include "camera/Camera.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/ThreadModel.h"
#include <vector>

namespace VDNB2
{
namespace
{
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
    if (model->Camera()->IsUsbCamera())
    {
        return NB_ERROR_FAILED; // trackers are reached through their message protocol, which is not built here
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

NBErrorCode GetDeviceIndicator(ApiContext& api, NBDeviceId id, uint32_t /*indicator*/, uint32_t* mode)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(id))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (mode == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    // Only a tracker can report an indicator, through its message protocol; a file device has nothing to report.
    return NB_ERROR_FAILED;
}
} // namespace VDNB2
