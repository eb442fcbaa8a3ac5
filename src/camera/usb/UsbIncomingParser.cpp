/*
 * Turns the bytes of messages that a tracker sends unasked into typed records, one parse function
 * for each kind of payload. ExactUsbPayload strips the message header first; the parsers then read
 * fields at fixed offsets through PayloadFields, which answers with nothing for a field past the
 * end. Fields are 8 bytes apart, also where a 32-bit value is kept, and offsets sent by the
 * tracker are rounded down to a multiple of 8 before use. No state is shared between calls, and
 * the spans and text views returned point into the payload, so it must outlive them.
 */
#include "camera/usb/UsbIncomingParser.h"
#include "camera/ByteReader.h"
#include "camera/usb/UsbMessageHeader.h"
#include <algorithm>
#include <cstring>

namespace VDNB2
{
namespace
{
// Fields of a payload by their offset. A field past the end reads as nothing.
class PayloadFields
{
public:
    explicit PayloadFields(std::span<const uint8_t> payload) : m_payload(payload) {}

    std::size_t Size() const { return m_payload.size(); }
    std::optional<uint64_t> U64(std::size_t offset) const { return At(offset).U64(); }
    std::optional<int64_t> I64(std::size_t offset) const
    {
        auto value = U64(offset);
        return value ? std::optional<int64_t>(static_cast<int64_t>(*value)) : std::nullopt;
    }
    /// The low half of a field, taken as signed.
    std::optional<int32_t> I32(std::size_t offset) const { return At(offset).I32(); }
    std::optional<uint32_t> U32(std::size_t offset) const { return At(offset).U32(); }
    std::optional<double> F64(std::size_t offset) const { return At(offset).F64(); }

    /// `count` bytes from `offset`, when they lie within the payload.
    std::optional<std::span<const uint8_t>> Run(uint64_t offset, uint64_t count) const
    {
        // The offset is tested first so that the subtraction cannot wrap, and the count is
        // compared with the room left instead of adding offset and count, whose sum could
        // overflow.
        if (offset > m_payload.size() || count > m_payload.size() - offset)
            return std::nullopt;
        return m_payload.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }

private:
    ByteReader At(std::size_t offset) const
    {
        // A subspan that begins past the end is undefined, so such an offset gets an empty reader.
        return ByteReader(offset <= m_payload.size() ? m_payload.subspan(offset) : std::span<const uint8_t>());
    }
    std::span<const uint8_t> m_payload;
};

// Reads of fields that the caller has already found within the payload.
uint64_t U64(const PayloadFields& fields, std::size_t offset)
{
    // The fallback hides a missing field as 0, so a caller must have checked the payload's size
    // first.
    return fields.U64(offset).value_or(0);
}
uint32_t U32(const PayloadFields& fields, std::size_t offset)
{
    return fields.U32(offset).value_or(0);
}
double F64(const PayloadFields& fields, std::size_t offset)
{
    return fields.F64(offset).value_or(0.0);
}
float F32(const PayloadFields& fields, std::size_t offset)
{
    return static_cast<float>(F64(fields, offset));
}
uint8_t Flag(const PayloadFields& fields, std::size_t offset)
{
    // The whole 64-bit field is tested, so a value with bits only in its upper half still gives 1.
    return U64(fields, offset) != 0 ? 1 : 0;
}

uint64_t RoundDownTo8(uint64_t value)
{
    // Clears the low three bits: 150 becomes 144, and 144 stays 144.
    return value & ~uint64_t{7};
}

// The nine figures of one eye of a tracking record, from `offset` on.
void ReadRecordEye(const PayloadFields& fields, std::size_t flagOffset, NBEyeRecord& eye)
{
    // One eye takes 88 bytes: two flags of 8 bytes, then nine doubles. The left eye at 40
    // therefore ends at 128, where the right eye begins, and that one ends at 216, where the gaze
    // begins.
    eye.trackerEyeFlag = Flag(fields, flagOffset);
    eye.found = Flag(fields, flagOffset + 8);
    // The order of these pointers is the order of the doubles in the message, so it must not be
    // rearranged.
    float* figures[] = {&eye.pupilDiameter, &eye.pupilX,  &eye.pupilY, &eye.glint1X, &eye.glint1Y,
                        &eye.glint2X,       &eye.glint2Y, &eye.gazeX,  &eye.gazeY};
    std::size_t offset = flagOffset + 16;
    for (float* figure : figures)
    {
        *figure = F32(fields, offset);
        offset += 8;
    }
}

EyePositions ReadImageEye(const PayloadFields& fields, std::size_t offset)
{
    // Six doubles, 48 bytes: the left eye at 32 ends where the right eye begins, at 80.
    return {F64(fields, offset),      F64(fields, offset + 8),  F64(fields, offset + 16),
            F64(fields, offset + 24), F64(fields, offset + 32), F64(fields, offset + 40)};
}

ImageEyeState ImageState(uint64_t value)
{
    // Any value but 1 counts as not found; Undetermined is never made here and stands only while
    // the image keeps its default.
    return value == 1 ? ImageEyeState::Found : ImageEyeState::NotFound;
}

// Image payload fields.
constexpr std::size_t kImageFixedSize = 144; // up to and including the pixel offset
constexpr std::size_t kImageStatesOffset = 144;
constexpr std::size_t kImageDetailSizeOffset = 160;
constexpr std::size_t kImageDetailOffsetOffset = 168;
// Eighteen fields of 8 bytes are the 144 bytes of the fixed part, and twenty reach the detail size
// at 160.
constexpr int64_t kImageStateFields = 18;  // eye states follow when the header holds more fields than this
constexpr int64_t kImageDetailFields = 20; // and the detail block when it holds more than this

// Metrics payload fields.
constexpr std::size_t kMetricsDataOffset = 192;
constexpr std::size_t kMetricsSubCountOffset = 200;
constexpr std::size_t kMetricsSubSizeOffset = 208;
constexpr std::size_t kMetricsSubOffsetOffset = 216;
constexpr std::size_t kMetricsScaleOffset = 224;

// Sharpness payload fields, and those of each record.
constexpr std::size_t kSharpnessFixedSize = 48;
constexpr std::size_t kSharpnessRecordFixedSize = 64;
constexpr std::size_t kSharpnessRecordValueOffset = 40;
constexpr std::size_t kSharpnessRecordCountOffset = 48;
constexpr std::size_t kSharpnessRecordValuesOffset = 56;
} // namespace

std::optional<std::span<const uint8_t>> ExactUsbPayload(std::span<const uint8_t> message)
{
    auto header = ReadUsbMessageHeader(message);
    // The header and its sign are tested before the sizes are compared: a negative size must not
    // be cast to unsigned, and the subtraction would wrap for a message shorter than a header.
    if (!header || header->payloadSize < 0 ||
        static_cast<uint64_t>(header->payloadSize) != message.size() - kUsbHeaderSize)
        return std::nullopt;
    return message.subspan(kUsbHeaderSize);
}

std::optional<FrameResultRecord> ParseTrackingRecord(std::span<const uint8_t> payload)
{
    // The minimum of 280 covers the last fixed field, the double at 272, so the fallbacks of the
    // readers below never come into play.
    if (payload.size() < kTrackingRecordMinPayload)
        return std::nullopt;
    const PayloadFields fields(payload);
    FrameResultRecord record{};
    NBFrameRecord& frame = record.frame;
    frame.frameNumber = U32(fields, 0);
    frame.width = U32(fields, 8);
    frame.height = U32(fields, 16);
    frame.timeStamp = F64(fields, 24);
    frame.gain = static_cast<int32_t>(U32(fields, 32));
    // The region spans the whole frame: its first two entries keep the 0 of the initialisation,
    // the last two take width and height.
    frame.region[2] = static_cast<int32_t>(frame.width);
    frame.region[3] = static_cast<int32_t>(frame.height);
    ReadRecordEye(fields, 40, frame.leftEye);
    ReadRecordEye(fields, 128, frame.rightEye);
    frame.gaze.valid = Flag(fields, 216);
    frame.gaze.x = F32(fields, 224);
    frame.gaze.y = F32(fields, 232);
    frame.gaze.value3 = F32(fields, 240);
    frame.gaze.value4 = F32(fields, 248);
    frame.focusValue = F32(fields, 256);
    frame.frameDistance = F32(fields, 264);
    frame.imageScale = F32(fields, 272);
    // With 280 to 287 bytes the word is not complete and stays 0, which differs from
    // kImageGeometryFromImage.
    if (payload.size() >= kTrackingRecordGeometryPayload)
        record.imageGeometry = U32(fields, 280);
    return record;
}

std::optional<std::string_view> ParseTrackerLogLine(std::span<const uint8_t> payload)
{
    const PayloadFields fields(payload);
    auto length = fields.I32(0);
    // Run is asked only whether the announced bytes are there. Its success also proves that the
    // payload has at least 8 bytes, which the subspan below needs.
    if (!length || *length < 0 || !fields.Run(8, static_cast<uint64_t>(*length)))
        return std::nullopt;
    auto text = payload.subspan(8);
    // The text ends at the first zero and not at the announced length, which serves as a minimum
    // size alone.
    auto end = std::find(text.begin(), text.end(), uint8_t{0});
    return std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(end - text.begin()));
}

std::optional<std::array<double, 3>> ParseTrackerValues(std::span<const uint8_t> payload)
{
    const PayloadFields fields(payload);
    // The third double ends at byte 24, so a shorter payload leaves at least one of the three
    // empty.
    auto first = fields.F64(0), second = fields.F64(8), third = fields.F64(16);
    if (!first || !second || !third)
        return std::nullopt;
    return std::array<double, 3>{*first, *second, *third};
}

std::optional<uint32_t> ParseDormexReport(std::span<const uint8_t> payload)
{
    // The code is the low half of an 8-byte field, and the whole field must have arrived.
    if (payload.size() < 8)
        return std::nullopt;
    return PayloadFields(payload).U32(0);
}

std::optional<IncomingImage> ParseCameraImage(std::span<const uint8_t> payload)
{
    if (payload.size() < kImageFixedSize)
        return std::nullopt;
    const PayloadFields fields(payload);
    // Written as a negated comparison so that a NaN is refused as well as zero and negative
    // values.
    if (!(F64(fields, 24) > 0.0))
        return std::nullopt;
    IncomingImage image;
    image.imageNumber = U32(fields, 0);
    // A fallback of -1 would lead into the refusal of negative values below.
    image.width = fields.I32(8).value_or(-1);
    image.height = fields.I32(16).value_or(-1);
    const int64_t announcedBytes = fields.I64(128).value_or(-1);
    const int64_t pixelOffset = fields.I64(136).value_or(-1);
    if (image.width < 0 || image.height < 0 || announcedBytes < 0 || pixelOffset < 0)
        return std::nullopt;
    // Both factors are non-negative 32-bit values, so the 64-bit product cannot overflow.
    const uint64_t areaBytes = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    const uint64_t pixelStart = RoundDownTo8(static_cast<uint64_t>(pixelOffset));
    // The smaller size wins: 1000 announced bytes for an image of 20 x 30 give a view of 600.
    auto pixels = fields.Run(pixelStart, std::min(static_cast<uint64_t>(announcedBytes), areaBytes));
    if (!pixels)
        return std::nullopt;
    image.pixels = *pixels;
    image.leftEye = ReadImageEye(fields, 32);
    image.rightEye = ReadImageEye(fields, 80);

    // The header's length is not sent but derived from where the pixels begin. A detail block
    // between header and pixels would be counted too, so its size is taken off: pixels at 448 give
    // 56 fields, a detail size of 272 takes off 34, and the 22 left mean that both the states and
    // the detail block are present.
    int64_t headerFields = static_cast<int64_t>(pixelStart / 8);
    int64_t detailSize = 0;
    if (headerFields > kImageDetailFields)
    {
        auto size = fields.I64(kImageDetailSizeOffset);
        if (!size || *size < 0)
            return std::nullopt;
        detailSize = *size;
        headerFields -= detailSize / 8;
    }
    if (headerFields > kImageStateFields)
    {
        // A header that claims to hold the states but ends before them makes the whole image
        // invalid.
        auto left = fields.U64(kImageStatesOffset), right = fields.U64(kImageStatesOffset + 8);
        if (!left || !right)
            return std::nullopt;
        image.leftState = ImageState(*left);
        image.rightState = ImageState(*right);
    }
    // The division drops a part record at the end: 300 bytes hold 2 records of 136.
    const uint64_t detailCount = static_cast<uint64_t>(detailSize) / kIncomingDetailRecordSize;
    if (headerFields > kImageDetailFields && detailCount >= 1 && detailCount <= kMaxDetailRecords)
    {
        auto offset = fields.U64(kImageDetailOffsetOffset);
        if (!offset)
            return std::nullopt;
        // Unlike the fields above, a block outside the payload does not cost the image; it is left
        // without details.
        image.detailBlock = fields.Run(RoundDownTo8(*offset), detailCount * kIncomingDetailRecordSize)
                                .value_or(std::span<const uint8_t>());
    }
    return image;
}

// The index is not checked here: it must be below image.DetailCount(), or the copy reads outside
// the detail block.
DetailRecord ConvertDetailRecord(const IncomingImage& image, std::size_t index)
{
    // Bytes 36 to 39 and 124 to 127 are covered by no piece and keep the zero set here.
    DetailRecord out{};
    const uint8_t* in = image.detailBlock.data() + index * kIncomingDetailRecordSize;
    struct Piece
    {
        std::size_t to, from, size;
    };
    // 32-bit fields keep the low half of their incoming field; doubles travel unchanged.
    static constexpr Piece kPieces[] = {{0, 0, 4}, {4, 8, 4}, {8, 16, 24}, {32, 40, 4}, {40, 48, 80}, {120, 128, 4}};
    for (const Piece& piece : kPieces)
        std::memcpy(out.data() + piece.to, in + piece.from, piece.size);
    return out;
}

std::optional<IncomingMetrics> ParseImageMetrics(std::span<const uint8_t> payload)
{
    const PayloadFields fields(payload);
    // The scale at 224 is not part of this minimum, because it is required only when the first
    // field asks for it.
    if (payload.size() < kMetricsScaleOffset)
        return std::nullopt;
    IncomingMetrics metrics;
    for (std::size_t i = 0; i < kMetricsHeaderFieldCount; ++i)
        metrics.fields[i] = U64(fields, i * 8);
    metrics.subRecordCount = U64(fields, kMetricsSubCountOffset);
    // The comparison is signed, so a first field with its top bit set counts as negative and needs
    // no scale.
    if (static_cast<int64_t>(metrics.fields[0]) >= 1)
    {
        auto scale = fields.F64(kMetricsScaleOffset);
        if (!scale)
            return std::nullopt;
        metrics.scale = *scale;
    }
    const auto width = static_cast<int64_t>(metrics.fields[3]);
    const auto height = static_cast<int64_t>(metrics.fields[4]);
    if (width < 0 || height < 0)
        return std::nullopt;
    const uint64_t dataStart = RoundDownTo8(U64(fields, kMetricsDataOffset));
    if (dataStart > payload.size())
        return std::nullopt;
    const uint64_t room = payload.size() - dataStart;
    // Dividing the room avoids a product that could overflow: with 1000 bytes of room and a height
    // of 30, a width of 33 passes and 34 is refused. A height of 0 skips the division and gives
    // empty data.
    if (height != 0 && static_cast<uint64_t>(width) > room / static_cast<uint64_t>(height))
        return std::nullopt;
    // The checks above prove that this run lies within the payload, so the result can be
    // dereferenced untested.
    metrics.data = *fields.Run(dataStart, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));

    const uint64_t count = metrics.subRecordCount;
    const auto blockSize = static_cast<int64_t>(U64(fields, kMetricsSubSizeOffset));
    // From here on a fault costs only the sub-records: the metrics go out with takenSubRecords at
    // 0.
    if (count < 1 || count > kMetricsSubRecordCount || blockSize < 0)
        return metrics;
    // A block of 500 bytes with 10 sub-records gives 50, rounded down to a stride of 48.
    const uint64_t stride = RoundDownTo8(static_cast<uint64_t>(blockSize) / count);
    const uint64_t blockStart = RoundDownTo8(U64(fields, kMetricsSubOffsetOffset));
    // Collected apart from the result and stored after the loop, so that a run that fails midway
    // leaves none behind.
    std::array<std::span<const uint8_t>, kMetricsSubRecordCount> subRecords{};
    for (uint64_t i = 0; i < count; ++i)
    {
        // stride is at most blockSize / count, so i * stride cannot overflow.
        if (blockStart > payload.size())
            return metrics;
        auto run = fields.Run(blockStart + i * stride, kMetricsSubRecordSize);
        if (!run)
            return metrics;
        subRecords[i] = *run;
    }
    metrics.subRecords = subRecords;
    metrics.takenSubRecords = static_cast<std::size_t>(count);
    return metrics;
}

std::optional<IncomingSharpness> ParseSharpnessRecords(std::span<const uint8_t> payload)
{
    if (payload.size() < kSharpnessFixedSize)
        return std::nullopt;
    const PayloadFields fields(payload);
    IncomingSharpness sharpness;
    sharpness.value = U64(fields, 16);
    const auto count = static_cast<int64_t>(U64(fields, 24));
    const uint64_t stride = RoundDownTo8(U64(fields, 32));
    const uint64_t first = RoundDownTo8(U64(fields, 40));
    // The sharpness value is still handed out when there are no records to read.
    if (count < 1 || first == 0 || first > payload.size())
        return sharpness;
    // The stride only separates records, so a single record is read whatever it says.
    if (count > 1 && stride < kSharpnessRecordFixedSize)
        return sharpness;
    // Records lie within the payload and at least 64 bytes apart, so this many at most can be read.
    const uint64_t fitting = count == 1 ? 1 : (payload.size() - first) / stride + 1;
    // The fitting count bounds the loop and keeps i * stride from overflowing. With 1048 bytes, a
    // first record at 48 and a stride of 96 it is 1000 / 96 + 1 = 11; the Run below then refuses a
    // last record that is cut short.
    for (uint64_t i = 0; i < std::min(static_cast<uint64_t>(count), fitting); ++i)
    {
        auto recordBytes = fields.Run(first + i * stride, kSharpnessRecordFixedSize);
        if (!recordBytes)
            break;
        const std::size_t at = static_cast<std::size_t>(first + i * stride);
        const auto valueCount = static_cast<int64_t>(U64(fields, at + kSharpnessRecordCountOffset));
        if (valueCount < 0)
            break;
        const uint64_t taken = std::min<uint64_t>(static_cast<uint64_t>(valueCount), kSharpnessValueCount);
        const uint64_t valuesOffset = U64(fields, at + kSharpnessRecordValuesOffset);
        // The offset counts from the start of its record. Bounding it by the payload's size first
        // keeps the sum below from wrapping.
        if (valuesOffset > payload.size())
            break;
        auto values = fields.Run(at + valuesOffset, taken * sizeof(float));
        if (!values)
            break;
        // Added only after every check has passed, so a broken record never leaves a half-filled
        // entry.
        SharpnessRecord& record = sharpness.records.emplace_back();
        // Clears the reserved bytes and the values beyond those taken.
        std::memset(&record, 0, sizeof(record));
        for (std::size_t field = 0; field < record.fields.size(); ++field)
            record.fields[field] = U32(fields, at + field * 8);
        record.value = F64(fields, at + kSharpnessRecordValueOffset);
        ByteReader reader(*values);
        for (uint64_t v = 0; v < taken; ++v)
            record.values[v] = reader.F32().value_or(0.0f);
    }
    return sharpness;
}
} // namespace VDNB2
