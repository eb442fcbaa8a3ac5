#pragma once
// The numbers of the tracker's message protocol: message ids and the status words the library itself gives.
#include <cstdint>

namespace VDNB2
{
/// Id of a tracker message. Every host message is answered with a reply that carries the same id.
enum class UsbMessageId : uint64_t
{
    // Host to tracker.
    LinkTest = 3,              ///< the test pattern, echoed
    LinkTestProbe = 4,         ///< the same, also used to ask whether the tracker is still there
    ShowStaticImage = 5,       ///< show a given image in place of the camera image
    SetRegisterSpace1 = 8,     ///< set a register of register space 1
    GetRegisterSpace1 = 9,     ///< read a register of register space 1
    SetRegisterSpace0 = 10,    ///< set a register of register space 0
    GetRegisterSpace0 = 11,    ///< read a register of register space 0
    NoReply = 12,              ///< the one id sent without waiting for a reply
    ClockSync = 13,            ///< clock synchronisation; the reply's arrival gives the round trip
    StopStaticImage = 14,      ///< back to the camera image
    DeviceInfoItems = 23,      ///< device information items (camera state, texts, firmware version)
    FunctionIdList = 24,       ///< the function ids of the host's function file
    DeviceInfo = 0x10002,      ///< serial number, device name, sensor size
    GetParameters = 0x10004,   ///< the tracker's key/value parameters
    ApplyParameters = 0x10005, ///< key/value parameters to apply
    IsSettingSupported = 0x10006,
    StartStreaming = 0x10007,
    StopStreaming = 0x10008,
    SetIndicator = 0x10009,
    GetIndicator = 0x1000a,
    SendCalibration = 0x1000b,
    CalibrateEyeRadius = 0x1000c,
    CalibrationInitialise = 0x1000d,
    CalibrationTargets = 0x1000e,
    CalibrateTarget = 0x1000f, ///< completion arrives later as CalibrationStepEnded
    CalibrationScoring = 0x10010,
    CalibrationStatus = 0x10011,
    FinaliseCalibration = 0x10012,
    CancelCalibration = 0x10013,
    HostAddresses = 0x10017,   ///< the host's network adapter addresses
    StatusOnly10020 = 0x10020, ///< answered with a status word; the library sends neither of these two
    StatusOnly10021 = 0x10021,
    DisplayOff = 0x10022,
    DisplayOnWhileAsleep = 0x10023,
    WakeWindowStatus = 0x10024,
    MetricsMode = 0x10025,
    SharpnessMode = 0x10026,
    DetectFocusedTarget = 0x10027,
    FinaliseCalibrationShort = 0x10028, ///< as FinaliseCalibration, for a short reply wait

    // Tracker to host, of the tracker's own accord.
    CalibrationStepEnded = 0x20000, ///< data channel
    TrackerLogLine = 0x20001,       ///< data channel
    TrackingRecord = 0x20002,       ///< data channel
    CameraImage = 0x20003,          ///< image pipe
    TrackerValues = 0x20005,        ///< data channel
    DormexReport = 0x20006,         ///< data channel: wake-feature report
    ImageMetrics = 0x20007,         ///< image pipe
    SharpnessRecords = 0x20008,     ///< image pipe
};

/// Status of one exchange as a reply record carries it. Any other value is the tracker's own code, passed on.
enum UsbStatus : uint32_t
{
    kUsbStatusSuccess = 0,
    kUsbStatusExchangeFailed = 10, ///< a failed or short exchange
    kUsbStatusShortDeviceInfo = 11 ///< a device-information reply too short to read
};
} // namespace VDNB2
