#pragma once
// Reads the messages that a tracker sends of its own accord. Pure: the bytes that arrived in, values and views
// into those bytes out. Every size, count and offset of a message is held against the bytes that arrived; a
// negative size or a product that does not fit counts as too short.
#include "camera/MetaImage.h"
#include "camera/usb/UsbIncomingRecords.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace VDNB2
{
inline constexpr std::size_t kTrackingRecordMinPayload = 280;
/// A tracking record of at least this size carries the image-geometry word.
inline constexpr std::size_t kTrackingRecordGeometryPayload = 288;
inline constexpr std::size_t kIncomingDetailRecordSize = 136;
inline constexpr std::size_t kMaxDetailRecords = 99;

/// The payload of an image-pipe message, only when the header's size is exactly what arrived behind it.
std::optional<std::span<const uint8_t>> ExactUsbPayload(std::span<const uint8_t> message);

/// A tracking record; none when the payload is shorter than kTrackingRecordMinPayload.
std::optional<FrameResultRecord> ParseTrackingRecord(std::span<const uint8_t> payload);

/// The text of a tracker's log line, up to its zero or the end of the payload; none when the payload does not
/// hold the length field and as many bytes as it announces.
std::optional<std::string_view> ParseTrackerLogLine(std::span<const uint8_t> payload);

/// The three values of a value report; none when the payload holds fewer than 24 bytes.
std::optional<std::array<double, 3>> ParseTrackerValues(std::span<const uint8_t> payload);

/// The code of a wake-feature report; none when the payload holds fewer than 8 bytes.
std::optional<uint32_t> ParseDormexReport(std::span<const uint8_t> payload);

/// Pupil and glint positions of one eye as an image carries them.
struct EyePositions
{
    double pupilX = 0.0;
    double pupilY = 0.0;
    double glint1X = 0.0;
    double glint1Y = 0.0;
    double glint2X = 0.0;
    double glint2Y = 0.0;
    bool operator==(const EyePositions&) const = default;
};

/// An eye's state as an image reports it.
enum class ImageEyeState : uint8_t
{
    Undetermined = 0, ///< the image's header is too short to say
    Found = 1,
    NotFound = 2,
};

/// A camera image, with views into the message it came in.
struct IncomingImage
{
    uint32_t imageNumber = 0;
    int32_t width = 0;
    int32_t height = 0;
    EyePositions leftEye;
    EyePositions rightEye;
    ImageEyeState leftState = ImageEyeState::Undetermined;
    ImageEyeState rightState = ImageEyeState::Undetermined;
    std::span<const uint8_t> pixels;      ///< the smaller of the pixel byte count and width x height
    std::span<const uint8_t> detailBlock; ///< whole incoming detail records, 1 to 99 of them, or empty

    std::size_t DetailCount() const { return detailBlock.size() / kIncomingDetailRecordSize; }
};

/// A camera image; none when its first double is not above 0.0, when its width or height is negative, or when
/// its pixels do not lie within the payload. A detail block that does not lie within the payload, or that holds
/// no record or more than 99, leaves the image without detail records.
std::optional<IncomingImage> ParseCameraImage(std::span<const uint8_t> payload);

/// The 128-byte form of the incoming detail record `index` of `image`.
DetailRecord ConvertDetailRecord(const IncomingImage& image, std::size_t index);

/// Image-processing metrics, with views into the message.
struct IncomingMetrics
{
    std::array<uint64_t, kMetricsHeaderFieldCount> fields{};
    uint64_t subRecordCount = 0; ///< as the tracker sent it
    double scale = 1.0;
    std::span<const uint8_t> data; ///< width x height bytes
    /// The first 48 bytes of each sub-record that was taken (all or none; none unless the count is 1 to 10).
    std::array<std::span<const uint8_t>, kMetricsSubRecordCount> subRecords{};
    std::size_t takenSubRecords = 0;
};

/// Metrics; none when the payload is too short for its fields, or its data do not lie within it.
std::optional<IncomingMetrics> ParseImageMetrics(std::span<const uint8_t> payload);

/// Sharpness records of one message. `records` holds those that lie within the payload, in order, up to the
/// first that does not; a stride that lets two or more records overlap their fixed fields, or a zero count or
/// offset, gives none. A single record is read whatever the stride says.
struct IncomingSharpness
{
    uint64_t value = 0;
    std::vector<SharpnessRecord> records;
};

/// Sharpness records; none when the payload is too short for the fixed fields.
std::optional<IncomingSharpness> ParseSharpnessRecords(std::span<const uint8_t> payload);
} // namespace VDNB2
