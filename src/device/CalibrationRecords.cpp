// Calibration records in the registry and their files.
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationRecord.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/CalibrationCalls.h"

namespace VDNB2
{
namespace
{
enum CalibrationEye : int32_t
{
    kLeftEye = 0,
    kRightEye = 1,
};
} // namespace

NBErrorCode CreateCalibration(ApiContext& api, NBCalibrationId source, NBCalibrationId* id)
{
    if (id == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    ApiRegistry& registry = api.Registry();
    CalibrationRecord copy;
    if (registry.HasCalibration(source))
    {
        const CalibrationRecord* original = registry.FindCalibration(source);
        if (original == nullptr || !copy.AssignFrom(*original))
        {
            return NB_ERROR_FAILED;
        }
    }
    NBCalibrationId newId = 0; // never registered, so a new record is made
    if (!registry.AddOrReplaceCalibration(copy, newId))
    {
        return NB_ERROR_FAILED;
    }
    *id = newId;
    return NB_OK;
}

NBErrorCode LoadCalibration(ApiContext& api, const char* path, NBCalibrationId* id)
{
    if (path == nullptr)
    {
        return NB_ERROR_NULL_PATH;
    }
    if (id == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    CalibrationRecord loaded;
    if (!CalibrationLoad(loaded, path))
    {
        return NB_ERROR_FAILED;
    }
    NBCalibrationId target = *id;
    if (!api.Registry().AddOrReplaceCalibration(loaded, target))
    {
        return NB_ERROR_FAILED;
    }
    *id = target;
    return NB_OK;
}

NBErrorCode SaveCalibration(ApiContext& api, const char* path, NBCalibrationId id)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasCalibration(id))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    if (path == nullptr)
    {
        return NB_ERROR_NULL_PATH;
    }
    // Another thread may assign the registered record meanwhile: the file is written from a copy.
    const CalibrationRecord* record = registry.FindCalibration(id);
    CalibrationRecord copy;
    return record != nullptr && copy.AssignFrom(*record) && CalibrationSave(copy, path) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode AddCalibrationBias(ApiContext& api, NBCalibrationId id, int32_t eye, float x, float y)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasCalibration(id))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    CalibrationRecord* record = registry.FindCalibration(id);
    if (record == nullptr)
    {
        return NB_ERROR_FAILED;
    }
    if (eye != kLeftEye && eye != kRightEye)
    {
        return NB_ERROR_FAILED;
    }
    return record->SetBias(eye == kRightEye, x, y) ? NB_OK : NB_ERROR_FAILED;
}
} // namespace VDNB2
