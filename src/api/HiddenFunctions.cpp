// The service functions. They are not exported by name: NBSystem_GetSettings hands out their addresses, and each
// has the type of the same name in the public header.
#include "api/HiddenFunctions.h"
#include "api/ApiCall.h"
#include "device/ServiceFunctions.h"

namespace VDNB2
{
namespace
{
NBErrorCode NBAPI WriteOnCameraData(NBDeviceId id, const char* text)
{
    return ApiCall("NBDevice_Write()").Run([&](ApiContext& api) { return WriteDeviceUserData(api, id, text); });
}

NBErrorCode NBAPI ReadOnCameraData(NBDeviceId id, int32_t size, char* buffer)
{
    return ApiCall("NBDevice_Read()").Run([&](ApiContext& api) { return ReadDeviceUserData(api, id, size, buffer); });
}

NBErrorCode NBAPI SetRegister(NBDeviceId id, uint32_t space, uint32_t address, uint32_t value)
{
    return ApiCall("NBDevice_SetDeviceRegister()")
        .Run([&](ApiContext& api) { return SetDeviceRegister(api, id, space, address, value); });
}

NBErrorCode NBAPI GetRegister(NBDeviceId id, uint32_t space, uint32_t address, uint32_t* value)
{
    return ApiCall("NBDevice_GetDeviceRegister()")
        .Run([&](ApiContext& api) { return GetDeviceRegister(api, id, space, address, value); });
}

NBErrorCode NBAPI SendUsbData(NBDeviceId id, const void* request, int32_t requestSize, void* reply, int32_t* replySize,
                              uint32_t timeoutMs)
{
    return ApiCall("NBDevice_SendUsbData()")
        .Run([&](ApiContext& api)
             { return SendDeviceUsbData(api, id, request, requestSize, reply, replySize, timeoutMs); });
}

NBErrorCode NBAPI SetImageProcessingMetricsMode(NBDeviceId id, int32_t first, int32_t second)
{
    return ApiCall("NBDevice_SetImageProcessingMetricsMode()")
        .Run([&](ApiContext& api) { return SetMetricsMode(api, id, first, second); });
}

NBErrorCode NBAPI GetImageProcessingMetrics(NBDeviceId id, uint32_t timeoutMs, void* metrics)
{
    return ApiCall("NBDevice_GetImageProcessingMetrics()")
        .Run([&](ApiContext& api) { return GetMetrics(api, id, timeoutMs, metrics); });
}

NBErrorCode NBAPI SetStaticImageOf(NBDeviceId id, int32_t width, int32_t height, double first, double second,
                                   int32_t third, const uint8_t* pixels, int32_t* result)
{
    return ApiCall("NBDevice_SetStaticImage()")
        .Run([&](ApiContext& api)
             { return SetStaticImage(api, id, width, height, first, second, third, pixels, result); });
}

NBErrorCode NBAPI StopStaticImageOf(NBDeviceId id)
{
    return ApiCall("NBDevice_StopStaticImage()").Run([&](ApiContext& api) { return StopStaticImage(api, id); });
}

NBErrorCode NBAPI SetAdvancedSharpnessMode(NBDeviceId id, int32_t mode, const int32_t* records, int32_t count)
{
    return ApiCall("NBDevice_SetAdvancedSharpnessMode()")
        .Run([&](ApiContext& api) { return SetSharpnessMode(api, id, mode, records, count); });
}

NBErrorCode NBAPI GetAdvancedSharpnessData(NBDeviceId id, uint32_t timeoutMs, uint64_t* value, void* records,
                                           int32_t* count)
{
    return ApiCall("NBDevice_GetAdvancedSharpnessData()")
        .Run([&](ApiContext& api) { return GetSharpnessData(api, id, timeoutMs, value, records, count); });
}

// Each address is taken through the public function type, so that a function and its type cannot drift apart.
template <class Function> uint64_t AddressOf(Function function)
{
    return reinterpret_cast<uint64_t>(function);
}
} // namespace

const HiddenFunctionAddresses& GetHiddenFunctionAddresses()
{
    static const HiddenFunctionAddresses addresses = {
        AddressOf<NBDevice_WriteOnCameraDataFn>(&WriteOnCameraData),
        AddressOf<NBDevice_ReadOnCameraDataFn>(&ReadOnCameraData),
        AddressOf<NBDevice_SetDeviceRegisterFn>(&SetRegister),
        AddressOf<NBDevice_GetDeviceRegisterFn>(&GetRegister),
        AddressOf<NBDevice_SendUsbDataFn>(&SendUsbData),
        AddressOf<NBDevice_SetImageProcessingMetricsModeFn>(&SetImageProcessingMetricsMode),
        AddressOf<NBDevice_GetImageProcessingMetricsFn>(&GetImageProcessingMetrics),
        AddressOf<NBDevice_SetStaticImageFn>(&SetStaticImageOf),
        AddressOf<NBDevice_StopStaticImageFn>(&StopStaticImageOf),
        AddressOf<NBDevice_SetAdvancedSharpnessModeFn>(&SetAdvancedSharpnessMode),
        AddressOf<NBDevice_GetAdvancedSharpnessDataFn>(&GetAdvancedSharpnessData),
    };
    return addresses;
}
} // namespace VDNB2
