#pragma once
// The library-wide settings: log configuration, the number of file cameras and the calibration margins.
#include "settings/SettingsTable.h"
#include <array>
#include <cstdint>
#include <string>

namespace VDNB2
{
struct SystemSettingsRecord
{
    /// Number of file-camera devices that enumeration offers.
    int32_t m_SystemPseudoDeviceCount = 0;
    int32_t m_SystemLogMaxFileCount = 1;
    /// Bytes.
    int32_t m_SystemLogMaxFileSize = 1048576;
    // The margins are kept, applied, exported and stored; nothing else reads them.
    float m_SystemCalibrationMarginLeft = 1.0F;
    float m_SystemCalibrationMarginRight = 1.0F;
    float m_SystemCalibrationMarginTop = 1.0F;
    float m_SystemCalibrationMarginBottom = 1.0F;
    std::string m_SystemLogFilePath;
    bool m_SystemLogEchoEnabled = false;

    bool operator==(const SystemSettingsRecord&) const = default;
};

/// The nine entries of one record.
SettingsTable SystemSettingsTable(SystemSettingsRecord& record);

/// Functions that applications cannot import; an export of the system settings hands out their addresses
/// under these keys, in this order.
inline constexpr std::array<const char*, 11> kHiddenFunctionNames = {
    "NBDevice_WriteOnCameraData",
    "NBDevice_ReadOnCameraData",
    "NBDevice_SetDeviceRegister",
    "NBDevice_GetDeviceRegister",
    "NBDevice_SendUsbData",
    "NBDevice_SetImageProcessingMetricsMode",
    "NBDevice_GetImageProcessingMetrics",
    "NBDevice_SetStaticImage",
    "NBDevice_StopStaticImage",
    "NBDevice_SetAdvancedSharpnessMode",
    "NBDevice_GetAdvancedSharpnessData",
};

/// The name of the system settings file in the cache folder.
inline constexpr const char* kSystemSettingsFileName = "API.txt";
} // namespace VDNB2
