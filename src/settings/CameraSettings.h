#pragma once
// The camera part of a device's settings: what the camera applies, the display switches and the camera
// memory fields. Fields are named after their setting keys.
#include "settings/Uncompared.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace VDNB2
{
/// Marks an unsigned percentage that no one has given yet.
inline constexpr uint32_t kUnsetPercent = 4294967295U;

struct CameraSettings
{
    /// The part holds settings for the camera to apply; the camera does nothing while it is clear.
    Uncompared<bool> m_applyFlag = false;
    uint32_t m_DeviceBandwidthPercentFull = kUnsetPercent;
    uint32_t m_DeviceBandwidthPercentTracking = kUnsetPercent;
    /// Percent of the sensor width and height.
    uint32_t m_DeviceRoiSizePercentX = 0;
    uint32_t m_DeviceRoiSizePercentY = 0;
    int32_t m_DeviceGainMode = 0;
    int32_t m_DeviceGainValue = -1;
    int32_t m_DeviceBinning = -1;
    /// Not applied by the camera.
    double m_CameraFrameRate = -1.0;
    double m_DeviceExposure = -1.0;
    bool m_DeviceFlipX = true;
    bool m_DeviceFlipY = true;
    /// Not applied by the camera.
    double m_CameraShutterTime = -1.0;
    /// Not applied by the camera.
    double m_CameraPulseWidth = -1.0;
    /// Centimetres; with the two lens values it sets the camera geometry.
    double m_DeviceDistance = -1.0;
    double m_CameraFovLensLength = -1.0;
    double m_DeviceLensFocalLength = -1.0;
    /// Percent.
    double m_DeviceRoiMoveThresholdPercentX = -1.0;
    double m_DeviceRoiMoveThresholdPercentY = -1.0;
    int32_t m_DeviceIRLightMode = 1;
    /// The image file of a file camera.
    std::string m_DevicePseudoFilePath;
    int32_t m_DeviceBandwidthMode = 0;
    /// Read by the processing thread for the display; not applied by the camera.
    float m_DeviceDownsampleScaleFactor = 0.0F;
    bool m_DeviceDisplayWindowEnabled = false;
    bool m_DeviceDisplayGazePointWeighted = false;
    bool m_DeviceDisplayGazePointLeft = false;
    bool m_DeviceDisplayGazePointRight = false;
    // Camera memory: filled from containers and copied, read by nothing in the library.
    Uncompared<bool> m_MemoryDataValid = false;
    Uncompared<int32_t> m_MemoryMarket = 0;
    Uncompared<int32_t> m_MemoryModel = 0;
    Uncompared<int32_t> m_MemoryVersion = 0;
    Uncompared<double> m_MemoryLensFocalLength = 0.0;
    Uncompared<int32_t> m_MemoryLensFocus = 0;
    Uncompared<int32_t> m_MemoryCondition = 0;

    /// Doubles compare exactly, so a value that is not a number makes two parts unequal; the path compares
    /// byte by byte. The apply flag and the memory fields do not count.
    bool operator==(const CameraSettings&) const = default;
};

static_assert(sizeof(Uncompared<double>) == sizeof(double) && alignof(Uncompared<double>) == alignof(double));
static_assert(offsetof(CameraSettings, m_DeviceBandwidthPercentFull) == 4);
static_assert(offsetof(CameraSettings, m_CameraFrameRate) == 32);
static_assert(offsetof(CameraSettings, m_DeviceFlipX) == 48);
static_assert(offsetof(CameraSettings, m_CameraShutterTime) == 56);
static_assert(offsetof(CameraSettings, m_DeviceIRLightMode) == 112);
static_assert(offsetof(CameraSettings, m_DevicePseudoFilePath) == 120);
static_assert(offsetof(CameraSettings, m_DeviceBandwidthMode) == 120 + sizeof(std::string));
static_assert(offsetof(CameraSettings, m_MemoryDataValid) == 132 + sizeof(std::string));
static_assert(offsetof(CameraSettings, m_MemoryLensFocalLength) == 152 + sizeof(std::string));
static_assert(sizeof(CameraSettings) == 168 + sizeof(std::string));
} // namespace VDNB2
