// The calibration exports: records and files, applying calibrations to trackers, and the calibration procedure.
#include "api/ApiCall.h"
#include "device/CalibrationCalls.h"

using namespace VDNB2;

namespace
{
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
