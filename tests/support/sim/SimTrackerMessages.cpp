/*
 * Lays out the simulated tracker's unasked messages field by field. Each builder fills a fresh
 * payload through SimWriter in wire order and hands it to BuildSimMessage last, so that the header
 * carries the finished payload's size. No state is kept between calls. The byte constants must
 * agree with the fields the builders write, because the offsets sent inside a message are computed
 * from them, not measured.
 */
#include "support/sim/SimTrackerMessages.h"

#include "support/sim/SimBytes.h"

#include <algorithm>

namespace VDNB2::sim
{
namespace
{
/// Fixed head of a camera image: 22 fields up to the detail block offset.
constexpr size_t kImageHeadBytes = 176;
// 17 fields of 8 bytes, one SimDetailRecord.
constexpr size_t kDetailRecordBytes = 136;

/// Fixed head of a metrics message: 29 fields up to the scale.
constexpr size_t kMetricsHeadBytes = 232;
constexpr size_t kMetricsSubRecordBytes = 48;

/// Head of a sharpness message and of one of its records.
constexpr size_t kSharpnessHeadBytes = 48;
// Five widened fields, the value, the count and the offset of the values: 8 fields of 8 bytes.
constexpr size_t kSharpnessRecordHeadBytes = 64;

// Two flags and nine doubles make 88 bytes, so a tracking payload has 40 + 2 * 88 + 8 + 56 = 280
// bytes, and 288 with the geometry word.
void WriteEye(SimWriter& out, const SimEyeSample& eye)
{
    out.U64(eye.trackerFlag ? 1 : 0);
    out.U64(eye.found ? 1 : 0);
    for (double value : {eye.pupilDiameter, eye.pupilX, eye.pupilY, eye.glint1X, eye.glint1Y, eye.glint2X, eye.glint2Y,
                         eye.gazeX, eye.gazeY})
        out.F64(value);
}

// Leaves out the state: both eyes' states stand together after the pixel count and offset, where
// BuildSimImage writes them.
void WriteImageEye(SimWriter& out, const SimImageEye& eye)
{
    for (double value : {eye.pupilX, eye.pupilY, eye.glint1X, eye.glint1Y, eye.glint2X, eye.glint2Y})
        out.F64(value);
}
} // namespace

std::vector<uint8_t> BuildSimTrackingRecord(const SimTrackingSample& sample, size_t payloadSize)
{
    std::vector<uint8_t> payload;
    SimWriter out(payload);
    out.U64(sample.frameNumber);
    out.U64(sample.width);
    out.U64(sample.height);
    out.F64(sample.timestampMs);
    out.I64(sample.gain);
    WriteEye(out, sample.left);
    WriteEye(out, sample.right);
    out.U64(sample.weightedPresent ? 1 : 0);
    for (double value : {sample.weightedX, sample.weightedY, sample.figure3, sample.figure4, sample.focus,
                         sample.distance, sample.imageScale})
        out.F64(value);
    out.U64(sample.geometryWord);
    // At 280 this drops exactly the geometry word; at 279 it also takes the last byte of the image
    // scale.
    payload.resize(payloadSize, 0);
    return BuildSimMessage(SimId::TrackingRecord, payload);
}

// A full head with two details gives 24 + 176 + 2 * 136 = 472. Ten head fields give 24 + 80 = 104,
// and details then add nothing.
size_t SimImagePixelOffset(const SimImageSample& sample)
{
    if (sample.headFields >= 22)
        return kSimHeaderSize + kImageHeadBytes + sample.details.size() * kDetailRecordBytes;
    return kSimHeaderSize + size_t{sample.headFields} * 8;
}

std::vector<uint8_t> BuildSimImage(const SimImageSample& sample, std::span<const uint8_t> pixels)
{
    std::vector<uint8_t> payload;
    payload.reserve(kImageHeadBytes + sample.details.size() * kDetailRecordBytes + pixels.size());
    SimWriter out(payload);
    const uint64_t detailBytes = sample.details.size() * kDetailRecordBytes;
    // The offset sent in the message counts from the start of the payload, so the header comes off
    // again.
    const size_t pixelOffset = SimImagePixelOffset(sample) - kSimHeaderSize;
    out.U64(sample.imageNumber);
    out.U64(sample.width);
    out.U64(sample.height);
    out.F64(sample.quality);
    WriteImageEye(out, sample.left);
    WriteImageEye(out, sample.right);
    out.U64(pixels.size());
    out.U64(pixelOffset);
    out.U64(sample.left.state);
    out.U64(sample.right.state);
    out.U64(detailBytes);
    out.U64(kImageHeadBytes);
    if (sample.headFields >= 22)
    {
        for (const SimDetailRecord& record : sample.details)
            for (uint64_t field : record)
                out.U64(field);
        out.Bytes(pixels);
    }
    else
    {
        // A shorter head: the pixels begin inside the fields that a full head would have; only the pixel count
        // and offset are written over them again, since a reader takes those two from their usual place.
        payload.resize(std::max(kImageHeadBytes, pixelOffset + pixels.size()), 0);
        // With ten head fields, 64 x 48 pixels fill payload bytes 80 to 3151. The two fields
        // written next replace bytes 128 to 143, which are pixels 48 to 63, so they must follow
        // the copy.
        std::copy(pixels.begin(), pixels.end(), payload.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
        out.PutU64At(SimImageField::PixelCount, pixels.size());
        out.PutU64At(SimImageField::PixelOffset, pixelOffset);
    }
    return BuildSimMessage(SimId::CameraImage, payload);
}

void SetSimImageNumber(std::vector<uint8_t>& message, uint32_t imageNumber)
{
    SimWriter(message).PutU64At(kSimHeaderSize + SimImageField::ImageNumber, imageNumber);
}

std::vector<uint8_t> MakeSimPixels(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<uint8_t> pixels(size_t{width} * height);
    // Rows follow one another without gaps, and values wrap at 256: x = 200, y = 30, seed 0 gives
    // 290, stored as 34. Seeds that differ by 256 therefore give the same image.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t{y} * width + x] = static_cast<uint8_t>(x + 3 * y + seed);
    return pixels;
}

std::vector<uint8_t> BuildSimMetrics(const SimMetricsSample& sample)
{
    std::vector<uint8_t> payload;
    SimWriter out(payload);
    const size_t subBytes = sample.subRecords.size() * kMetricsSubRecordBytes;
    for (uint64_t field : sample.fields)
        out.U64(field);
    // Keeps the place of the 24th field; without it the five fields after it would move and the
    // head would fall short of 232 bytes.
    out.U64(0);
    out.U64(kMetricsHeadBytes + subBytes); // data offset
    out.U64(sample.subRecords.size());
    out.U64(subBytes);
    out.U64(kMetricsHeadBytes); // sub-record offset
    out.F64(sample.scale);
    for (const auto& record : sample.subRecords)
        out.Bytes(record);
    out.Bytes(sample.data);
    return BuildSimMessage(SimId::Metrics, payload);
}

std::vector<uint8_t> BuildSimSharpness(uint64_t value, std::span<const SimSharpnessRecord> records)
{
    // All records take the room of the largest, so a reader can step by one stride. Three floats
    // need 64 + 12 = 76 bytes, rounded up to 80; with no records or no values it stays 64.
    size_t stride = kSharpnessRecordHeadBytes;
    for (const SimSharpnessRecord& record : records)
        stride = std::max(stride, SimRoundUp8(kSharpnessRecordHeadBytes + 4 * record.values.size()));
    std::vector<uint8_t> payload;
    SimWriter out(payload);
    out.U64(0);
    out.U64(0);
    out.U64(value);
    out.U64(records.size());
    out.U64(stride);
    out.U64(kSharpnessHeadBytes);
    for (const SimSharpnessRecord& record : records)
    {
        const size_t start = payload.size();
        for (uint32_t field : record.fields)
            out.U64(field);
        out.F64(record.value);
        out.U64(record.values.size());
        out.U64(kSharpnessRecordHeadBytes);
        for (float v : record.values)
            out.F32(v);
        // Fills a shorter record up to the stride. The difference cannot go below zero, as the
        // stride is the maximum over these same records.
        out.Zeros(start + stride - payload.size());
    }
    return BuildSimMessage(SimId::Sharpness, payload);
}

std::vector<uint8_t> BuildSimLogLine(std::string_view text)
{
    std::vector<uint8_t> payload;
    SimWriter out(payload);
    // The length counts the zero byte: "abc" sends 4, then 4 bytes of text and 4 of padding, 16 in
    // all.
    out.U64(text.size() + 1);
    out.Text(text);
    out.PadTo8();
    return BuildSimMessage(SimId::LogLine, payload);
}

std::vector<uint8_t> BuildSimValues(double first, double second, double third)
{
    std::vector<uint8_t> payload;
    SimWriter out(payload);
    out.F64(first);
    out.F64(second);
    out.F64(third);
    return BuildSimMessage(SimId::Values, payload);
}

std::vector<uint8_t> BuildSimDormexReport(uint32_t code)
{
    std::vector<uint8_t> payload;
    SimWriter(payload).U64(code);
    return BuildSimMessage(SimId::DormexReport, payload);
}

std::vector<uint8_t> BuildSimCalibrationDone(int32_t target)
{
    std::vector<uint8_t> payload;
    // Widened with its sign, so a negative target keeps its value in the 64-bit field.
    SimWriter(payload).I64(target);
    return BuildSimMessage(SimId::CalibrationDone, payload);
}
} // namespace VDNB2::sim
