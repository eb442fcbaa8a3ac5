// The indicator exports.
#include "api/ApiCall.h"
#include "device/Indicators.h"

using namespace VDNB2;

NBErrorCode NBAPI NBDevice_SetIndicator(NBDeviceId id, uint32_t indicator, uint32_t mode)
{
    return ApiCall("NBDevice_SetIndicator(%d, %d, %d)", id, static_cast<int>(indicator), static_cast<int>(mode))
        .Run([&](ApiContext& api) { return SetIndicatorOnDeviceOrGroup(api, id, indicator, mode); });
}

NBErrorCode NBAPI NBDevice_GetIndicator(NBDeviceId id, uint32_t indicator, uint32_t* mode)
{
    return ApiCall("NBDevice_GetIndicator(%d, %d, %p)", id, static_cast<int>(indicator), static_cast<const void*>(mode))
        .Run([&](ApiContext& api) { return GetDeviceIndicator(api, id, indicator, mode); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, mode = %d", code, mode != nullptr ? static_cast<int>(*mode) : 0); });
}
