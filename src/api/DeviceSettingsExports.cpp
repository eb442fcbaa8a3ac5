// The device-settings exports: applying containers to devices, re-applying the last one, reading settings back.
#include "api/ApiCall.h"
#include "device/DeviceSettingsApply.h"

using namespace VDNB2;

namespace
{
NBErrorCode ImportSettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ApiCall("NBDevice_ImportSettings(%d, %d)", id, settingsId)
        .Run([&](ApiContext& api) { return ImportDeviceSettings(api, id, settingsId); });
}

NBErrorCode ExportSettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ApiCall("NBDevice_ExportSettings(%d, %d)", id, settingsId)
        .Run([&](ApiContext& api) { return ExportDeviceSettings(api, id, settingsId); });
}
} // namespace

NBErrorCode NBAPI NBDevice_ImportSettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ImportSettings(id, settingsId);
}
NBErrorCode NBAPI NBDevice_ApplySettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ImportSettings(id, settingsId);
}

NBErrorCode NBAPI NBDevice_ImportLastSettings(NBDeviceId id)
{
    return ApiCall("NBDevice_ImportLastSettings(%d)", id)
        .Run([&](ApiContext& api) { return ImportLastDeviceSettings(api, id); });
}

NBErrorCode NBAPI NBDevice_ExportSettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ExportSettings(id, settingsId);
}
NBErrorCode NBAPI NBDevice_GetSettings(NBDeviceId id, NBSettingsId settingsId)
{
    return ExportSettings(id, settingsId);
}

NBErrorCode NBAPI NBDevice_IsSettingSupported(NBDeviceId id, const char* key)
{
    return ApiCall("NBDevice_IsSettingSupported(%d, %s)", id, key)
        .Run([&](ApiContext& api) { return IsDeviceSettingSupported(api, id, key); });
}
