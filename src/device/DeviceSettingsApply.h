#pragma once
// Applying settings containers to devices, remembering the last applied container of each device in the cache
// folder, and reading a device's settings back.
#include "nimbra2.h"
#include <string>

namespace VDNB2
{
class ApiContext;
class ApiRegistry;
class SettingsContainer;
class ThreadModel;
struct DeviceSettingsRecord;

/// Fills a copy of the device's live settings from the container through the device settings table, raises the
/// flags of the blocks that changed and, when the copy differs from the live settings, stores it and sets the
/// device's settings-changed event. False when there is no such device or container, or when the live settings
/// could not be copied out or stored back within the lock's time-out (then nothing was stored).
bool DeviceSettingsApply(ApiRegistry& registry, NBDeviceId device, const SettingsContainer* container);

enum class SettingsStore
{
    Stored,    ///< the live settings differed and were replaced; the settings-changed event is set
    Unchanged, ///< the live settings were equal already; no event
    TimedOut,  ///< the settings lock was not obtained in time; nothing was stored
};
/// The last step of DeviceSettingsApply: compares with the live settings as they are at this moment, so that of
/// two applies on different threads the later one wins.
SettingsStore StoreDeviceSettings(ThreadModel& device, const DeviceSettingsRecord& settings);

/// The file name under which a device's last applied settings are kept in the cache folder: its serial number,
/// made safe as a file name, with ".txt".
std::string LastDeviceSettingsFileName(const std::string& serialNumber);

/// Applies a registered container to a device, or to each member of a group in list order until the first
/// failure, and saves it as each device's last settings. A tracker is first sent every key and value of the
/// container (blocking up to 5 s); its device record is updated also when it refuses them, but the container is
/// then not saved. 0 (also for an empty group); 2 unregistered settings id (tested first); 1 unregistered device
/// or member; 10 when the tracker refused or did not answer, the apply of a file device failed (nothing is saved
/// then), or the device went away.
NBErrorCode ImportDeviceSettings(ApiContext& api, int32_t deviceOrGroup, NBSettingsId settings);
/// Applies each device's last saved settings again (a file device without a saved file keeps its settings and
/// gives 0; a tracker is sent the file's keys, none without a file). Nothing is saved. 0; 1; 10 as for
/// ImportDeviceSettings.
NBErrorCode ImportLastDeviceSettings(ApiContext& api, int32_t deviceOrGroup);
/// Reads a tracker's current settings into the keys that the container holds (blocking up to 5 s); keys that the
/// tracker does not report keep their values. 1 for an id that is not a registered device (group ids included);
/// 2; 10 for a file device, which cannot report its settings, and when the tracker did not answer (the container
/// is unchanged); otherwise the tracker's status word.
NBErrorCode ExportDeviceSettings(ApiContext& api, NBDeviceId device, NBSettingsId settings);
/// Asks a tracker whether it knows the key (blocking up to 5 s): 0 when it does. 1; 10 for a file device, and when
/// the tracker does not know the key or did not answer; 8 for a null key.
NBErrorCode IsDeviceSettingSupported(ApiContext& api, NBDeviceId device, const char* key);
} // namespace VDNB2
