#include "settings/SystemSettings.h"

namespace VDNB2
{
SettingsTable SystemSettingsTable(SystemSettingsRecord& record)
{
    return {
        NB_SETTINGS_ENTRY(record, SystemPseudoDeviceCount),
        NB_SETTINGS_ENTRY(record, SystemLogMaxFileCount),
        NB_SETTINGS_ENTRY(record, SystemLogMaxFileSize),
        NB_SETTINGS_ENTRY(record, SystemLogFilePath),
        NB_SETTINGS_ENTRY(record, SystemLogEchoEnabled),
        NB_SETTINGS_ENTRY(record, SystemCalibrationMarginLeft),
        NB_SETTINGS_ENTRY(record, SystemCalibrationMarginRight),
        NB_SETTINGS_ENTRY(record, SystemCalibrationMarginTop),
        NB_SETTINGS_ENTRY(record, SystemCalibrationMarginBottom),
    };
}
} // namespace VDNB2
