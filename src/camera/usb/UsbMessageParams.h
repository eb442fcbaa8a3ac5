#pragma once
// The request and reply record of one message exchange. The sender fills the fields its message uses and presets
// the status; decoding the reply fills the reply fields of that message.
#include "calibration/CalibrationRecord.h"
#include "camera/DeviceDescriptor.h"
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace VDNB2
{
/// One calibration target as the tracker lists it.
struct UsbCalibrationTarget
{
    int32_t id = 0;
    float x = 0.0F;
    float y = 0.0F;
    bool operator==(const UsbCalibrationTarget&) const = default;
};

/// Key text to value text, in ascending byte order of the keys.
using UsbParameterMap = std::map<std::string, std::string>;
/// One sharpness rectangle: four values whose meaning is the tracker's.
using UsbRectangle = std::array<int32_t, 4>;

/// Calibration status when the status reply was too short to carry one.
inline constexpr uint32_t kUsbUnknownCalibrationStatus = 4;
/// Focused target when the reply was too short to carry one.
inline constexpr int32_t kUsbNoFocusedTarget = -1;

struct UsbMessageParams
{
    // Calibration.
    int32_t calibrationInitValue = 0;                     ///< request: CalibrationInitialise
    std::vector<UsbCalibrationTarget> calibrationTargets; ///< reply: CalibrationTargets
    int32_t target = 0; ///< request: CalibrateTarget, CalibrationScoring, CalibrationStatus; reply: DetectFocusedTarget
    int32_t durationOrValue = 0;      ///< request: CalibrateTarget (duration), DetectFocusedTarget (value)
    int32_t eye = 0;                  ///< request: CalibrationScoring
    std::array<float, 3> scores = {}; ///< reply: CalibrationScoring
    uint32_t calibrationStatus = 0;   ///< reply: CalibrationStatus
    CalibrationRecord* resultCalibration = nullptr; ///< reply: FinaliseCalibration(Short); bytes replaced
    /// reply: FinaliseCalibration(Short); true once resultCalibration took the bytes of a finalise reply. A reply
    /// that carries another message's id leaves it false, whatever status it brings.
    bool resultCalibrationFilled = false;
    const CalibrationRecord* sourceCalibration = nullptr; ///< request: SendCalibration
    float eyeRadiusArgument = 0.0F;                       ///< request: CalibrateEyeRadius
    float leftEyeRadius = 0.0F;                           ///< reply: CalibrateEyeRadius
    float rightEyeRadius = 0.0F;                          ///< reply: CalibrateEyeRadius
    std::span<const int32_t> focusValues;                 ///< request: DetectFocusedTarget

    /// Every reply: the tracker's status word, or kUsbStatusExchangeFailed / kUsbStatusShortDeviceInfo.
    uint32_t status = kUsbStatusSuccess;

    // Clock, ms.
    double roundTripMs = 0.0;   ///< reply: ClockSync
    double clockOffsetMs = 0.0; ///< request: ClockSync

    // Registers.
    uint32_t registerAddress = 0; ///< request: Set/GetRegister*
    uint32_t registerValue = 0;   ///< request: SetRegister*; reply: GetRegister*

    // Parameters and settings.
    UsbParameterMap* parameters = nullptr; ///< request: ApplyParameters (read); reply: GetParameters (filled)
    std::string settingName;               ///< request: IsSettingSupported

    // Indicators.
    int32_t indicator = 0;   ///< request: SetIndicator, GetIndicator
    int32_t mode = 0;        ///< request: SetIndicator; reply: GetIndicator
    uint32_t colourWord = 0; ///< request: SetIndicator; reply: GetIndicator

    // Device information.
    DeviceDescriptor* information = nullptr;      ///< reply: DeviceInfo
    DeviceDescriptor* informationItems = nullptr; ///< reply: DeviceInfoItems (texts and camera state)
    /// reply: DeviceInfoItems: the firmware version a.b.c.d, most significant first.
    std::array<uint16_t, 4> firmwareVersion = {};

    // Host and function lists.
    std::span<const uint8_t> addressBytes; ///< request: HostAddresses, 8 bytes per adapter
    std::span<const uint32_t> functionIds; ///< request: FunctionIdList

    // Metrics and sharpness.
    int32_t metricsMode = 0;                      ///< request: MetricsMode
    int32_t metricsValue = 0;                     ///< request: MetricsMode, the tracker's own second value
    int32_t sharpnessMode = 0;                    ///< request: SharpnessMode
    std::span<const UsbRectangle> sharpnessRects; ///< request: SharpnessMode

    // Static image; the two doubles and the 32-bit value are the tracker's own.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    double imageValueA = 0.0;
    double imageValueB = 0.0;
    uint32_t imageWord = 0;
    std::span<const uint8_t> imageBytes; ///< at least width × height bytes
};
} // namespace VDNB2
