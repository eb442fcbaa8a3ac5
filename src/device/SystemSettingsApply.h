#pragma once
// The library-wide settings: applying a container to them, exporting them into a container, and keeping the last
// applied container as the file "API.txt" in the cache folder.
#include "nimbra2.h"

namespace VDNB2
{
class ApiContext;
class SettingsContainer;

/// Fills a copy of the live system settings from the container, restarts the log with them when a device runs,
/// and stores the copy. False for a null container, or when the live settings could not be copied out or stored
/// back within the lock's time-out (then nothing was stored).
bool SystemSettingsApply(ApiContext& api, const SettingsContainer* container);
/// Writes the live system settings into the keys that the registered container holds. Keys naming the device
/// functions that applications obtain by address are set to 0: no such function is available in this build.
/// 0; 2 unregistered id; 10 on a lock time-out or a missing container.
NBErrorCode ExportSystemSettings(ApiContext& api, NBSettingsId settings);
/// Applies a registered container to the system settings and saves it into the system settings file (merging).
/// 0; 2; 10 when the apply failed (nothing is saved then).
NBErrorCode ImportSystemSettings(ApiContext& api, NBSettingsId settings);
/// Applies the system settings file again; without the file nothing changes and the result is 0. 10 when the
/// apply failed.
NBErrorCode ImportLastSystemSettings(ApiContext& api);
} // namespace VDNB2
