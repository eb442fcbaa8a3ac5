// The calibration exports: records and files, applying calibrations to trackers, and the calibration procedure.
#include "api/ApiCall.h"
#include "device/CalibrationCalls.h"

using namespace VDNB2;

namespace
{
NBErrorCode ApplyCalibration(NBDeviceId deviceId, NBCalibrationId calibrationId)
{
    return ApiCall("NBDevice_ApplyCalibration(%d, %d)", deviceId, calibrationId)
        .Run([&](ApiContext& api) { return ApplyCalibrationToDevice(api, deviceId, calibrationId); });
}

/// The closing text of the calls that hand out a calibration id.
auto EndWithCalibrationId(const NBCalibrationId* id)
{
    return [id](ApiCall& call, NBErrorCode code)
    { call.End("error = %d, calibrationId = %d", code, id != nullptr ? *id : 0); };
}
} // namespace

NBErrorCode NBAPI NBCalibration_Create(NBCalibrationId sourceId, NBCalibrationId* calibrationId)
{
    return ApiCall("NBCalibration_Create(%d, %p)", sourceId, static_cast<const void*>(calibrationId))
        .Run([&](ApiContext& api) { return CreateCalibration(api, sourceId, calibrationId); },
             EndWithCalibrationId(calibrationId));
}

NBErrorCode NBAPI NBCalibration_Load(const char* path, NBCalibrationId* calibrationId)
{
    return ApiCall("NBCalibration_Load(%s, %d)", path, calibrationId != nullptr ? *calibrationId : 0)
        .Run([&](ApiContext& api) { return LoadCalibration(api, path, calibrationId); },
             EndWithCalibrationId(calibrationId));
}

NBErrorCode NBAPI NBCalibration_Save(const char* path, NBCalibrationId calibrationId)
{
    return ApiCall("NBCalibration_Save(%s, %d)", path, calibrationId)
        .Run([&](ApiContext& api) { return SaveCalibration(api, path, calibrationId); });
}

NBErrorCode NBAPI NBCalibration_AddBias(NBCalibrationId calibrationId, int32_t eye, float x, float y)
{
    return ApiCall("NBCalibration_AddBias(%d, %d, %f, %f)", calibrationId, eye, static_cast<double>(x),
                   static_cast<double>(y))
        .Run([&](ApiContext& api) { return AddCalibrationBias(api, calibrationId, eye, x, y); });
}

NBErrorCode NBAPI NBDevice_ApplyCalibration(NBDeviceId deviceId, NBCalibrationId calibrationId)
{
    return ApplyCalibration(deviceId, calibrationId);
}
NBErrorCode NBAPI NBCalibration_Set(NBDeviceId deviceId, NBCalibrationId calibrationId)
{
    return ApplyCalibration(deviceId, calibrationId);
}

NBErrorCode NBAPI NBDevice_ApplyLastCalibration(NBDeviceId deviceId)
{
    return ApiCall("NBDevice_ApplyLastCalibration(%d)", deviceId)
        .Run([&](ApiContext& api) { return ApplyLastCalibrationToDevice(api, deviceId); });
}

NBErrorCode NBAPI NBDevice_CalibrateEyeRadius(NBDeviceId deviceId, float value, float* leftRadius, float* rightRadius)
{
    return ApiCall("NBDevice_CalibrateEyeRadius(%d, %f, %p, %p)", deviceId, static_cast<double>(value),
                   static_cast<const void*>(leftRadius), static_cast<const void*>(rightRadius))
        .Run([&](ApiContext& api) { return CalibrateEyeRadius(api, deviceId, value, leftRadius, rightRadius); },
             [&](ApiCall& call, NBErrorCode code)
             {
                 call.End("error = %d, leftRadius = %f, rightRadius = %f", code,
                          leftRadius != nullptr ? static_cast<double>(*leftRadius) : 0.0,
                          rightRadius != nullptr ? static_cast<double>(*rightRadius) : 0.0);
             });
}

NBErrorCode NBAPI NBCalibration_Initialize(NBDeviceId deviceId, NBCalibrationId calibrationId, int32_t value)
{
    return ApiCall("NBCalibration_Initialize(%d, %d, %d)", deviceId, calibrationId, value)
        .Run([&](ApiContext& api) { return InitializeCalibration(api, deviceId, calibrationId, value); });
}

NBErrorCode NBAPI NBCalibration_GetTargets(NBCalibrationId calibrationId, int32_t* count,
                                           NBCalibrationTargetRecord* targets)
{
    return ApiCall("NBCalibration_GetTargets(%d, %d, %p)", calibrationId, count != nullptr ? *count : 0,
                   static_cast<const void*>(targets))
        .Run([&](ApiContext& api) { return GetCalibrationTargets(api, calibrationId, count, targets); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, numTargets = %d", code, count != nullptr ? *count : 0); });
}

NBErrorCode NBAPI NBCalibration_Calibrate(NBCalibrationId calibrationId, int32_t targetId, int32_t durationMs,
                                          bool block)
{
    return ApiCall("NBCalibration_Calibrate(%d, %d, %d, %s)", calibrationId, targetId, durationMs, TraceBool(block))
        .Run([&](ApiContext& api) { return CalibrateTarget(api, calibrationId, targetId, durationMs, block); });
}

NBErrorCode NBAPI NBCalibration_GetStatus(NBCalibrationId calibrationId, int32_t targetId, int32_t* status)
{
    return ApiCall("NBCalibration_GetStatus(%d, %d, %p)", calibrationId, targetId, static_cast<const void*>(status))
        .Run([&](ApiContext& api) { return GetCalibrationStatus(api, calibrationId, targetId, status); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, calibrationStatus = %d", code, status != nullptr ? *status : 0); });
}

NBErrorCode NBAPI NBCalibration_GetScoring(NBCalibrationId calibrationId, int32_t targetId, int32_t eye,
                                           NBCalibrationScoreRecord* score)
{
    return ApiCall("NBCalibration_GetScoring(%d, %d, %d, %p)", calibrationId, targetId, eye,
                   static_cast<const void*>(score))
        .Run([&](ApiContext& api) { return GetCalibrationScoring(api, calibrationId, targetId, eye, score); });
}

NBErrorCode NBAPI NBCalibration_DetectFocusedTarget(NBCalibrationId calibrationId, const int32_t* values, int32_t count,
                                                    int32_t value, int32_t* focusedTarget)
{
    return ApiCall("NBCalibration_DetectFocusedTarget(%d, %p, %d, %d, %p)", calibrationId,
                   static_cast<const void*>(values), count, value, static_cast<const void*>(focusedTarget))
        .Run([&](ApiContext& api)
             { return DetectFocusedTarget(api, calibrationId, values, count, value, focusedTarget); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, focusedTarget = %d", code, focusedTarget != nullptr ? *focusedTarget : 0); });
}

NBErrorCode NBAPI NBCalibration_Finalize(NBCalibrationId calibrationId)
{
    return ApiCall("NBCalibration_Finalize(%d)", calibrationId)
        .Run([&](ApiContext& api) { return FinalizeCalibration(api, calibrationId); });
}

NBErrorCode NBAPI NBCalibration_Cancel(NBCalibrationId calibrationId)
{
    return ApiCall("NBCalibration_Cancel(%d)", calibrationId)
        .Run([&](ApiContext& api) { return CancelCalibration(api, calibrationId); });
}
