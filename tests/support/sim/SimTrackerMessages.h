#pragma once
// What the simulated tracker sends of its own accord, built byte by byte: tracking records, camera images,
// metrics, sharpness records, value reports, log lines, the end of a calibration step and wake-feature reports.
// The ids are written out here once more on purpose: the simulator shares no code with the library's codec.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace VDNB2::sim
{
/// Message ids as the tracker knows them.
namespace SimId
{
inline constexpr uint64_t LinkTest = 3;
inline constexpr uint64_t LinkTestProbe = 4;
inline constexpr uint64_t ShowStaticImage = 5;
inline constexpr uint64_t SetRegister1 = 8;
inline constexpr uint64_t GetRegister1 = 9;
inline constexpr uint64_t SetRegister0 = 10;
inline constexpr uint64_t GetRegister0 = 11;
inline constexpr uint64_t NoReply = 12;
inline constexpr uint64_t ClockSync = 13;
inline constexpr uint64_t StopStaticImage = 14;
inline constexpr uint64_t DeviceInfoItems = 23;
inline constexpr uint64_t FunctionIds = 24;
inline constexpr uint64_t DeviceInfo = 0x10002;
inline constexpr uint64_t GetParameters = 0x10004;
inline constexpr uint64_t ApplyParameters = 0x10005;
inline constexpr uint64_t IsSettingSupported = 0x10006;
inline constexpr uint64_t StartStreaming = 0x10007;
inline constexpr uint64_t StopStreaming = 0x10008;
inline constexpr uint64_t SetIndicator = 0x10009;
inline constexpr uint64_t GetIndicator = 0x1000a;
inline constexpr uint64_t SendCalibration = 0x1000b;
inline constexpr uint64_t CalibrateEyeRadius = 0x1000c;
inline constexpr uint64_t CalibrationInitialise = 0x1000d;
inline constexpr uint64_t CalibrationTargets = 0x1000e;
inline constexpr uint64_t CalibrateTarget = 0x1000f;
inline constexpr uint64_t CalibrationScoring = 0x10010;
inline constexpr uint64_t CalibrationStatus = 0x10011;
inline constexpr uint64_t Finalise = 0x10012;
inline constexpr uint64_t CancelCalibration = 0x10013;
inline constexpr uint64_t HostAddresses = 0x10017;
inline constexpr uint64_t StatusOnly20 = 0x10020;
inline constexpr uint64_t StatusOnly21 = 0x10021;
inline constexpr uint64_t DisplayOff = 0x10022;
inline constexpr uint64_t DisplayOnWhileAsleep = 0x10023;
inline constexpr uint64_t WakeWindowStatus = 0x10024;
inline constexpr uint64_t MetricsMode = 0x10025;
inline constexpr uint64_t SharpnessMode = 0x10026;
inline constexpr uint64_t DetectFocusedTarget = 0x10027;
inline constexpr uint64_t FinaliseShort = 0x10028;

inline constexpr uint64_t CalibrationDone = 0x20000;
inline constexpr uint64_t LogLine = 0x20001;
inline constexpr uint64_t TrackingRecord = 0x20002;
inline constexpr uint64_t CameraImage = 0x20003;
inline constexpr uint64_t Values = 0x20005;
inline constexpr uint64_t DormexReport = 0x20006;
inline constexpr uint64_t Metrics = 0x20007;
inline constexpr uint64_t Sharpness = 0x20008;
} // namespace SimId

/// One eye of a tracking record.
struct SimEyeSample
{
    bool trackerFlag = false;
    bool found = true;
    double pupilDiameter = 4.0;
    double pupilX = 0.0, pupilY = 0.0;
    double glint1X = 0.0, glint1Y = 0.0;
    double glint2X = 0.0, glint2Y = 0.0;
    double gazeX = 50.0, gazeY = 50.0; ///< percent of the screen
};

/// One tracking record as the tracker measured it.
struct SimTrackingSample
{
    uint32_t frameNumber = 0;
    uint32_t width = 64, height = 48;
    double timestampMs = 0.0;
    int32_t gain = 30;
    SimEyeSample left, right;
    bool weightedPresent = true;
    double weightedX = 50.0, weightedY = 50.0; ///< percent of the screen
    double figure3 = 0.0, figure4 = 0.0;
    double focus = 0.0;
    double distance = 60.0;
    double imageScale = 1.0;
    uint32_t geometryWord = 0;
};

/// Payload sizes of a tracking record: the short form without the geometry word, and the long one with it.
inline constexpr size_t kSimTrackingPayloadShort = 280;
inline constexpr size_t kSimTrackingPayloadLong = 288;

/// A tracking record message; `payloadSize` below 288 leaves the geometry word out, and any size cuts or
/// zero-pads the payload (so 279 makes a record too short to be taken).
std::vector<uint8_t> BuildSimTrackingRecord(const SimTrackingSample& sample,
                                            size_t payloadSize = kSimTrackingPayloadLong);

/// One eye of a camera image's geometry.
struct SimImageEye
{
    double pupilX = 0.0, pupilY = 0.0;
    double glint1X = 0.0, glint1Y = 0.0;
    double glint2X = 0.0, glint2Y = 0.0;
    uint64_t state = 1; ///< 1 found, anything else not found
};

/// A detail record of a camera image: 17 raw fields of 8 bytes, whose meaning is the tracker's.
using SimDetailRecord = std::array<uint64_t, 17>;

/// Everything of a camera image but its pixels.
struct SimImageSample
{
    uint32_t imageNumber = 0;
    uint32_t width = 64, height = 48;
    double quality = 1.0; ///< must be above 0 for the host to keep the image
    SimImageEye left, right;
    std::vector<SimDetailRecord> details;
    /// Fields of the fixed head before the pixels: 22 carries eye states and details, 10 neither.
    uint32_t headFields = 22;
};

/// Payload offsets of a camera image's head fields, for tests that make an image lie about itself (patch a
/// built message with SimWriter::PutU64At at kSimHeaderSize plus the offset).
namespace SimImageField
{
inline constexpr size_t ImageNumber = 0;
inline constexpr size_t Width = 8;
inline constexpr size_t Height = 16;
inline constexpr size_t Quality = 24;
inline constexpr size_t PixelCount = 128;
inline constexpr size_t PixelOffset = 136;
inline constexpr size_t LeftState = 144;
inline constexpr size_t RightState = 152;
inline constexpr size_t DetailBytes = 160;
inline constexpr size_t DetailOffset = 168;
} // namespace SimImageField

/// A camera image message: the fixed head, the detail block, then the pixels.
std::vector<uint8_t> BuildSimImage(const SimImageSample& sample, std::span<const uint8_t> pixels);
/// Byte offset of the pixels within the message built for `sample` (header included).
size_t SimImagePixelOffset(const SimImageSample& sample);
/// Rewrites the image number of a message built by BuildSimImage, so that a large image is built only once.
void SetSimImageNumber(std::vector<uint8_t>& message, uint32_t imageNumber);
/// Pixels of a test image: a gradient that changes with `seed`, so that one image can be told from the next.
std::vector<uint8_t> MakeSimPixels(uint32_t width, uint32_t height, uint32_t seed = 0);

/// An image-processing metrics message.
struct SimMetricsSample
{
    std::array<uint64_t, 23> fields{}; ///< fields 3 and 4 are the data's width and height
    double scale = 1.0;                ///< read by the host only when field 0 is at least 1
    std::vector<std::array<uint8_t, 48>> subRecords;
    std::vector<uint8_t> data; ///< width x height bytes
};
std::vector<uint8_t> BuildSimMetrics(const SimMetricsSample& sample);

/// A sharpness record: five 32-bit values, a double and a list of floats.
struct SimSharpnessRecord
{
    std::array<uint32_t, 5> fields{};
    double value = 0.0;
    std::vector<float> values;
};
std::vector<uint8_t> BuildSimSharpness(uint64_t value, std::span<const SimSharpnessRecord> records);

/// A line of the tracker's own log.
std::vector<uint8_t> BuildSimLogLine(std::string_view text);
/// The three tracker values.
std::vector<uint8_t> BuildSimValues(double first, double second, double third);
/// A wake-feature report with its code.
std::vector<uint8_t> BuildSimDormexReport(uint32_t code);
/// The end of a calibration step, carrying the target it was for.
std::vector<uint8_t> BuildSimCalibrationDone(int32_t target);
} // namespace VDNB2::sim
