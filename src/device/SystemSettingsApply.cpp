#include "device/SystemSettingsApply.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "settings/SettingsContainer.h"
#include "settings/SystemSettings.h"

namespace VDNB2
{
bool SystemSettingsApply(ApiContext& api, const SettingsContainer* container)
{
    ApiRegistry& registry = api.Registry();
    SystemSettingsRecord working;
    {
        // Applies on other threads wait from the copy to the store, so that none loses another's changes.
        const MutexGuard live(registry.SystemSettingsMutex(), kRegistryLockTimeout);
        if (!live || !registry.GetSystemSettings(working) || container == nullptr)
        {
            return false;
        }
        SettingsTableApply(*container, SystemSettingsTable(working));
        if (!registry.SetSystemSettings(working))
        {
            LogWrite("The system settings were not stored: their lock timed out");
            return false;
        }
    }
    // While a device runs, the log takes the new settings at once; otherwise the next device start configures
    // it. The process watch alone is no running device.
    if (registry.AnyProcessingThreadRunning())
    {
        LogStart(working.m_SystemLogFilePath.c_str(), working.m_SystemLogMaxFileSize, working.m_SystemLogMaxFileCount,
                 working.m_SystemLogEchoEnabled);
    }
    return true;
}

NBErrorCode ExportSystemSettings(ApiContext& api, NBSettingsId settings, const HiddenFunctionAddresses& functions)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasSettings(settings))
    {
        return NB_ERROR_UNKNOWN_SETTINGS;
    }
    SystemSettingsRecord copy;
    if (!registry.GetSystemSettings(copy))
    {
        return NB_ERROR_FAILED;
    }
    const LockedSettings container = registry.LockSettings(settings);
    if (!container)
    {
        return NB_ERROR_FAILED;
    }
    SettingsTableExport(*container, SystemSettingsTable(copy));
    for (std::size_t i = 0; i < kHiddenFunctionNames.size(); ++i)
    {
        if (container->HasKey(kHiddenFunctionNames[i]))
        {
            container->SetUInt64(kHiddenFunctionNames[i], functions[i]);
        }
    }
    return NB_OK;
}

NBErrorCode ImportSystemSettings(ApiContext& api, NBSettingsId settings)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasSettings(settings))
    {
        return NB_ERROR_UNKNOWN_SETTINGS;
    }
    // The container's lock keeps other threads' changes out of it from the apply to the save; other containers
    // stay free meanwhile, also while the log restarts.
    const LockedSettings container = registry.LockSettings(settings);
    if (!container || !SystemSettingsApply(api, &*container))
    {
        return NB_ERROR_FAILED;
    }
    // The cache folder's writability is probed with a file of its own, which two saves must not share either.
    const MutexGuard files(registry.SettingsFileMutex(), kRegistryLockTimeout);
    const std::string path = files ? GetWritableCachePath(kSystemSettingsFileName) : std::string();
    // Without a cache path the save would fall back on the container's own file name: better none at all.
    if (path.empty() || !files || !container->SaveFile(path.c_str()))
    {
        LogWrite("The system settings could not be saved");
    }
    return NB_OK;
}

NBErrorCode ImportLastSystemSettings(ApiContext& api)
{
    SettingsContainer container;
    const std::string path = FindCacheFile(kSystemSettingsFileName);
    if (!path.empty())
    {
        container.LoadFile(path.c_str());
    }
    return SystemSettingsApply(api, &container) ? NB_OK : NB_ERROR_FAILED;
}
} // namespace VDNB2
