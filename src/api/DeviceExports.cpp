// The device exports: enumeration, information and status, start and stop, frames.
#include "api/ApiCall.h"
#include "api/LibraryLifetime.h"
#include "device/DeviceCalls.h"

using namespace VDNB2;

namespace
{
NBErrorCode Start(NBDeviceId id)
{
    return ApiCall("NBDevice_Start(%d)", id)
        .Run(
            [&](ApiContext& api)
            {
                KeepLibraryLoaded();
                return StartDeviceOrGroup(api, id);
            });
}

NBErrorCode Stop(NBDeviceId id)
{
    return ApiCall("NBDevice_Stop(%d)", id).Run([&](ApiContext& api) { return StopDeviceOrGroup(api, id); });
}
} // namespace

NBErrorCode NBAPI NBDevice_Enumerate(int32_t* count, NBDeviceId* ids)
{
    return ApiCall("NBDevice_Enumerate(%d, %p)", count != nullptr ? *count : 0, static_cast<const void*>(ids))
        .Run(
            [&](ApiContext& api)
            {
                // Enumeration opens the trackers it finds, and their transport threads run the library's code
                // from then on, started or not, also when the enumeration itself ends in an exception.
                struct KeepLoadedForConnections
                {
                    ApiContext& api;
                    ~KeepLoadedForConnections()
                    {
                        if (api.Registry().AnyConnectionThreadRunning())
                            KeepLibraryLoaded();
                    }
                } keep{api};
                return EnumerateDevices(api, count, ids);
            },
            [&](ApiCall& call, NBErrorCode code)
            { call.End("error = %d, numDevices = %d", code, count != nullptr ? *count : 0); });
}

NBErrorCode NBAPI NBDevice_GetInfo(NBDeviceId id, NBDeviceInfoRecord* info)
{
    return ApiCall("NBDevice_GetInfo(%d, %p)", id, static_cast<const void*>(info))
        .Run([&](ApiContext& api) { return GetDeviceInfo(api, id, info); });
}

NBErrorCode NBAPI NBDevice_GetStatus(NBDeviceId id, NBDeviceStatus* status)
{
    return ApiCall("NBDevice_GetStatus(%d, %p)", id, static_cast<const void*>(status))
        .Run([&](ApiContext& api) { return GetDeviceStatus(api, id, status); }, [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, status = %d", code, status != nullptr ? *status : 0); });
}

NBErrorCode NBAPI NBDevice_Start(NBDeviceId id)
{
    return Start(id);
}
NBErrorCode NBAPI NBDevice_Open(NBDeviceId id)
{
    return Start(id);
}

NBErrorCode NBAPI NBDevice_Stop(NBDeviceId id)
{
    return Stop(id);
}
NBErrorCode NBAPI NBDevice_Close(NBDeviceId id)
{
    return Stop(id);
}

NBErrorCode NBAPI NBDevice_Stop_All(void)
{
    return ApiCall("NBDevice_Stop_All()").Run([&](ApiContext& api) { return StopAllDevices(api); });
}

NBErrorCode NBAPI NBDevice_GetFrame(NBDeviceId id, int32_t timeoutMs, NBFrameRecord* frame)
{
    return ApiCall("NBDevice_GetFrame(%d, %d, %p)", id, timeoutMs, static_cast<const void*>(frame))
        .Run([&](ApiContext& api) { return GetDeviceFrame(api, id, timeoutMs, frame); },
             [&](ApiCall& call, NBErrorCode code)
             {
                 if (code != NB_OK)
                     call.End("error = %d", code);
                 else
                     call.End(
                         "error = %d, width = %d, height = %d, scale = %0.03f, frameNum = %ld, pixelFrameNum = %ld",
                         code, static_cast<int>(frame->width), static_cast<int>(frame->height),
                         static_cast<double>(frame->imageScale), static_cast<long>(frame->frameNumber),
                         static_cast<long>(frame->imageNumber));
             });
}
