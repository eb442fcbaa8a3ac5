// The system-settings exports, each under all of its names.
#include "api/ApiCall.h"
#include "api/HiddenFunctions.h"
#include "device/SystemSettingsApply.h"

using namespace VDNB2;

namespace
{
NBErrorCode ExportSettings(NBSettingsId settingsId)
{
    return ApiCall("NBAPI_ExportSettings(%d)", settingsId)
        .Run([&](ApiContext& api) { return ExportSystemSettings(api, settingsId, GetHiddenFunctionAddresses()); });
}

NBErrorCode ImportSettings(NBSettingsId settingsId)
{
    return ApiCall("NBAPI_ImportSettings(%d)", settingsId)
        .Run([&](ApiContext& api) { return ImportSystemSettings(api, settingsId); });
}
} // namespace

NBErrorCode NBAPI NBAPI_ExportSettings(NBSettingsId settingsId)
{
    return ExportSettings(settingsId);
}
NBErrorCode NBAPI NBSystem_ExportSettings(NBSettingsId settingsId)
{
    return ExportSettings(settingsId);
}
NBErrorCode NBAPI NBSystem_GetSettings(NBSettingsId settingsId)
{
    return ExportSettings(settingsId);
}

NBErrorCode NBAPI NBAPI_ImportSettings(NBSettingsId settingsId)
{
    return ImportSettings(settingsId);
}
NBErrorCode NBAPI NBSystem_ApplySettings(NBSettingsId settingsId)
{
    return ImportSettings(settingsId);
}
NBErrorCode NBAPI NBSystem_ImportSettings(NBSettingsId settingsId)
{
    return ImportSettings(settingsId);
}

NBErrorCode NBAPI NBAPI_ImportLastSettings(void)
{
    return ApiCall("NBAPI_ImportLastSettings()").Run([&](ApiContext& api) { return ImportLastSystemSettings(api); });
}
