#pragma once
// The vocabulary of a device's settings: each row a key, its value type and the field of the record that it
// fills. Used for filling only.
#include "settings/DeviceSettingsRecord.h"
#include "settings/SettingsTable.h"

namespace VDNB2
{
/// The rows over one record, in their fixed order. "DeviceImageProcessingEyesToUse" stands twice (gaze filter
/// and image processing); "PupilProcSleepInterval" stands but is passed over.
SettingsTable DeviceSettingsTable(DeviceSettingsRecord& record);
} // namespace VDNB2
