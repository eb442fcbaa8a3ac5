#pragma once
// The library-wide settings: applying a container to them, exporting them into a container, and keeping the last
// applied container as the file "API.txt" in the cache folder.
#include "nimbra2.h"
#include "settings/SystemSettings.h"
#include <array>
#include <cstdint>

namespace VDNB2
{
class ApiContext;
class SettingsContainer;

/// Fills a copy of the live system settings from the container, restarts the log with them when a device runs,
/// and stores the copy. False for a null container, or when the live settings could not be copied out or stored
/// back within the lock's time-out (then nothing was stored).
bool SystemSettingsApply(ApiContext& api, const SettingsContainer* container);
/// The addresses of the service functions that applications obtain through the system settings, in the order of
/// kHiddenFunctionNames.
using HiddenFunctionAddresses = std::array<uint64_t, kHiddenFunctionNames.size()>;

/// Writes the live system settings into the keys that the registered container holds, and the address of each
/// service function whose name the container holds as a key under that key.
/// 0; 2 unregistered id; 10 on a lock time-out or a missing container.
NBErrorCode ExportSystemSettings(ApiContext& api, NBSettingsId settings, const HiddenFunctionAddresses& functions);
/// Applies a registered container to the system settings and saves it into the system settings file (merging).
/// 0; 2; 10 when the apply failed (nothing is saved then).
NBErrorCode ImportSystemSettings(ApiContext& api, NBSettingsId settings);
/// Applies the system settings file again; without the file nothing changes and the result is 0. 10 when the
/// apply failed.
NBErrorCode ImportLastSystemSettings(ApiContext& api);
} // namespace VDNB2
