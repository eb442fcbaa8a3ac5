#pragma once
// All settings of one device: the camera part, the image-processing part, the gaze-filter fields (kept and
// passed on, never acted upon) and the enable flags. A plain value: no lock, no handle; a copy owns its path.
#include "settings/CameraSettings.h"
#include "settings/ProcessingSettings.h"
#include "settings/Uncompared.h"
#include <cstdint>

namespace VDNB2
{
struct GazeFilterSettings
{
    /// Raised when a gaze-filter field changed; nothing reads it.
    PresentFlag m_present;
    int32_t m_DeviceGazePointFilterMode = 5;
    int32_t m_DeviceGazePointFilterValue = 100;
    int32_t m_DeviceGazePointFilterValue2 = 0;
    // Two parameters without a key; a device starts with 1000 for each.
    int32_t m_fixedParameter1 = -1;
    int32_t m_fixedParameter2 = -1;
    int32_t m_DeviceImageProcessingEyesToUse = 2;

    bool operator==(const GazeFilterSettings&) const = default;
};

/// The gaze-filter fields that a device starts with, marked present.
GazeFilterSettings GazeFilterDeviceDefaults();

/// Of these only the image-processing switch is read (by the processing thread); the four that are not compared
/// are stored and copied only.
struct DeviceEnableFlags
{
    Uncompared<bool> m_Updated = false;
    bool m_DeviceImageProcessingEnabled = true;
    bool m_DeviceCalibrateEnabled = true;
    bool m_LoadCalibrateEnabled = false;
    bool m_DeviceInterpolateEnabled = true;
    Uncompared<bool> m_OpenDevice = false;
    Uncompared<bool> m_PauseDevice = false;
    Uncompared<bool> m_ClickSourceEnabled = false;

    bool operator==(const DeviceEnableFlags&) const = default;
};

struct DeviceSettingsRecord
{
    CameraSettings m_camera;
    ImageProcSettings m_imageProc;
    GazeFilterSettings m_gazeFilter;
    DeviceEnableFlags m_flags;

    DeviceSettingsRecord() = default;
    /// Copies everything, the processing block whole.
    DeviceSettingsRecord(const DeviceSettingsRecord&) = default;
    DeviceSettingsRecord(DeviceSettingsRecord&&) = default;
    /// Copies everything except the processing block, into which only the sections present in `source` are
    /// merged.
    DeviceSettingsRecord& operator=(const DeviceSettingsRecord& source);
    DeviceSettingsRecord& operator=(DeviceSettingsRecord&& source) noexcept;
    ~DeviceSettingsRecord() = default;

    /// Camera part, image-processing part and gaze-filter fields equal.
    bool EqualsExceptFlags(const DeviceSettingsRecord& other) const;
    /// Also the four compared enable flags.
    bool operator==(const DeviceSettingsRecord&) const = default;
};
} // namespace VDNB2
