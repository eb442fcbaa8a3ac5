/*
 * Feeds hand-built little-endian payloads to the parsers of incoming tracker messages and compares
 * the results field by field or byte by byte. Builder functions lay out a complete message first
 * and then cut it or falsify single fields, so each case differs from a valid message in a known
 * way. Values are chosen so that a wrong offset, a wrong width or a missing truncation shows up as
 * a wrong number. Two kinds of failure are kept apart: a message that gives no result, and one
 * that gives a result without its optional parts.
 */
#include "camera/usb/UsbIncomingParser.h"
#include "IncomingWire.h"
#include <array>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
using test::At;
using test::Payload;

// A tracking record whose every field has a value of its own.
Payload TrackingPayload(std::size_t size)
{
    // Built at full size and cut at the end, so the field writes stay inside the buffer whatever
    // size the caller asks for.
    Payload p(288);
    // The high halves hold noise that must be dropped: the first word has to come out as 7, and
    // the one at 32 as the 32-bit pattern 0xFFFFFFF6, which is -10 when signed.
    p.U64(0, 0xAAAA'0000'0000'0007ull).U64(8, 640).U64(16, 480).F64(24, 1234.5).U64(32, 0xFFFF'FFFF'FFFF'FFF6ull);
    p.U64(40, 0).U64(48, 5); // left: tracker flag clear, found (any non-zero)
    for (std::size_t i = 0; i < 9; ++i)
        p.F64(56 + 8 * i, 10.0 + static_cast<double>(i));
    // Only bit 32 is set here, so a reader that looked at the low half alone would take the flag
    // as clear.
    p.U64(128, 0x1'0000'0000ull).U64(136, 0); // right: flag set by a high bit, not found
    for (std::size_t i = 0; i < 9; ++i)
        p.F64(144 + 8 * i, 20.0 + static_cast<double>(i));
    p.U64(216, 1);
    for (std::size_t i = 0; i < 4; ++i)
        p.F64(224 + 8 * i, 30.0 + static_cast<double>(i));
    p.F64(256, 0.25).F64(264, 61.5).F64(272, 2.0);
    // Lies in the last 8 bytes, which shorter records lack; the low half, 1, is what the record
    // must show.
    p.U64(280, 0xBB'0000'0001ull);
    p.Resize(size);
    return p;
}

// The record those fields must give, written at the offsets of the frame record layout.
std::array<uint8_t, 792> ExpectedRecord(uint32_t geometryWord)
{
    Payload e(792);
    // Two 32-bit values share one little-endian write: 640 lands at offset 8 and 480 at offset 12.
    e.U64(8, 640 | (uint64_t{480} << 32));
    e.F64(16, 1234.5);
    e.U64(24, 0xFFFF'FFF6u | (uint64_t{7} << 32));
    e.U64(32, 0).U64(40, 640 | (uint64_t{480} << 32));
    e.F32(48, 2.0f);
    e.Fill(160, 1, 1); // left found, tracker flag 0
    for (std::size_t i = 0; i < 9; ++i)
        e.F32(164 + 4 * i, 10.0f + static_cast<float>(i));
    // The right eye's block starts 168 bytes after the left one, at 328. Its found byte there
    // stays 0, and the tracker flag follows at 329.
    e.Fill(329, 1, 1); // right not found, tracker flag 1
    for (std::size_t i = 0; i < 9; ++i)
        e.F32(332 + 4 * i, 20.0f + static_cast<float>(i));
    e.Fill(496, 1, 1);
    for (std::size_t i = 0; i < 4; ++i)
        e.F32(500 + 4 * i, 30.0f + static_cast<float>(i));
    e.F32(648, 0.25f).F32(652, 61.5f);
    // The word is stored as raw bits, not converted: 1 must appear as the bit pattern 1 and not as
    // 1.0f.
    e.F32(784, std::bit_cast<float>(geometryWord));
    std::array<uint8_t, 792> bytes{};
    std::memcpy(bytes.data(), e.Bytes().data(), bytes.size());
    return bytes;
}

TEST(UsbIncomingParser, TrackingRecordBecomesTheFrameRecordLayoutByteForByte)
{
    struct Case
    {
        std::size_t size;
        bool parsed;
        uint32_t geometryWord;
    };
    // 280 bytes are the least a record needs. The geometry word occupies bytes 280 to 287, so it
    // counts only at 288 bytes; a partial word at 287 reads as 0.
    for (const Case& c : {Case{279, false, 0}, Case{280, true, 0}, Case{287, true, 0}, Case{288, true, 1}})
    {
        SCOPED_TRACE(c.size);
        auto record = ParseTrackingRecord(TrackingPayload(c.size).Bytes());
        ASSERT_EQ(record.has_value(), c.parsed);
        if (!record)
            continue;
        const auto expected = ExpectedRecord(c.geometryWord);
        // Compares the whole object representation, so padding and fields without a source must
        // match as well.
        EXPECT_EQ(std::memcmp(&*record, expected.data(), expected.size()), 0);
    }
}

TEST(UsbIncomingParser, LogLineIsHeldAgainstTheBytesThatArrived)
{
    struct Case
    {
        const char* name;
        std::size_t size;
        int64_t length;
        const char* text;
        std::optional<std::string_view> expected;
    };
    // The length is a 64-bit word and the text starts at byte 8. Size 12 with length 5 leaves only
    // 4 text bytes, so nothing is returned, whereas size 11 with length 3 fits exactly and needs
    // no closing zero.
    const Case cases[] = {
        {"no length field", 7, 0, "", std::nullopt},
        {"fewer bytes than announced", 12, 5, "abcd", std::nullopt},
        {"negative length", 16, -1, "abc", std::nullopt},
        {"text ends at its zero", 16, 4, "abc", "abc"},
        {"text without zero ends with the payload", 11, 3, "xyz", "xyz"},
        {"format characters stay text", 16, 6, "%s%n", "%s%n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // At least 8 bytes are needed for the length to be written; the cut to the case's size
        // comes afterwards.
        Payload p(std::max<std::size_t>(c.size, 8));
        p.I64(0, c.length);
        if (c.size > 8)
            p.Text(8, c.text);
        p.Resize(c.size);
        EXPECT_EQ(ParseTrackerLogLine(p.Bytes()), c.expected);
    }
}

TEST(UsbIncomingParser, ValuesAndDormexReportsNeedTheirWholeFields)
{
    Payload values(24);
    values.F64(0, 1.5).F64(8, -2.5).F64(16, 3.25);
    EXPECT_EQ(ParseTrackerValues(values.Bytes()), (std::array<double, 3>{1.5, -2.5, 3.25}));
    EXPECT_FALSE(ParseTrackerValues(values.Bytes().first(23)));

    Payload report(8);
    // Only the low half counts: 0xB is 11, and the 7 above it is dropped.
    report.U64(0, 0x7'0000'000Bull);
    EXPECT_EQ(ParseDormexReport(report.Bytes()), 11u);
    EXPECT_FALSE(ParseDormexReport(report.Bytes().first(7)));
}

TEST(UsbIncomingParser, ImagePipePayloadOnlyWhenTheHeaderClaimsExactlyWhatArrived)
{
    Payload p(16);
    EXPECT_EQ(ExactUsbPayload(test::Message(UsbMessageId::CameraImage, p))->size(), 16u);
    // Claiming more, less or a negative size is refused here, even though 16 bytes did arrive. The
    // last case has no room for the 24-byte header at all.
    EXPECT_FALSE(ExactUsbPayload(test::Message(UsbMessageId::CameraImage, p, 17)));
    EXPECT_FALSE(ExactUsbPayload(test::Message(UsbMessageId::CameraImage, p, 15)));
    EXPECT_FALSE(ExactUsbPayload(test::Message(UsbMessageId::CameraImage, p, -8)));
    EXPECT_FALSE(ExactUsbPayload(std::span<const uint8_t>(p.Bytes().data(), 16)));
}

// An image of 4 x 3 pixels. `headerBytes` is where the fixed part ends: detail records (when any) follow it,
// then the pixels.
struct ImageLayout
{
    std::size_t headerBytes = 176;
    std::size_t detailRecords = 2;
    // Matches the 4 x 3 pixels by default; cases change it to announce fewer or more than the
    // picture holds.
    int64_t pixelBytes = 12;
    int64_t width = 4;
    int64_t height = 3;
    // Shifts only the announced offset. The pixels stay where they are, so the header can be made
    // to point wrongly.
    int64_t pixelOffsetAdjust = 0; ///< added to the announced pixel offset
    int64_t detailOffsetAdjust = 0;
    double validity = 1.0;
    int64_t sentPixels = -1; ///< pixel bytes that really follow; -1: as many as announced
};

Payload ImagePayload(const ImageLayout& l)
{
    const std::size_t detailBytes = l.detailRecords * 136;
    // With the defaults this is 176 + 2 * 136 = 448, so the whole message takes 460 bytes.
    const std::size_t pixelStart = l.headerBytes + detailBytes;
    // A negative pixel count is announced as it is, but no bytes are sent for it.
    const auto sent = static_cast<std::size_t>(std::max<int64_t>(l.sentPixels < 0 ? l.pixelBytes : l.sentPixels, 0));
    // Room for the longest fixed part, so the words written below fit even when a case ends its
    // header earlier; the surplus is cut at the end.
    Payload p(std::max<std::size_t>(pixelStart + sent, 176));
    p.U64(0, 0x5'0000'0042ull).I64(8, l.width).I64(16, l.height).F64(24, l.validity);
    // Twelve doubles, six for each eye: 100 to 105 belong to the left and 106 to 111 to the right.
    for (std::size_t i = 0; i < 12; ++i)
        p.F64(32 + 8 * i, 100.0 + static_cast<double>(i));
    p.I64(128, l.pixelBytes).I64(136, static_cast<int64_t>(pixelStart) + l.pixelOffsetAdjust);
    // The eye state words: 1 must be read as found and 7 as not found. A header that ends before
    // them leaves the states undetermined.
    if (l.headerBytes >= 160)
        p.U64(144, 1).U64(152, 7);
    if (l.headerBytes >= 176)
        p.U64(160, detailBytes).I64(168, static_cast<int64_t>(l.headerBytes) + l.detailOffsetAdjust);
    // Bytes count upwards from 16 * r, so a converted record shows both which record and which
    // byte it was read from.
    for (std::size_t r = 0; r < l.detailRecords; ++r)
        p.Fill(l.headerBytes + r * 136, 136, static_cast<uint8_t>(r * 16));
    p.Fill(pixelStart, sent, 0xA0);
    // Not cut below 144 bytes, because the pixel count and the pixel offset end there.
    p.Resize(std::max<std::size_t>(pixelStart + sent, 144));
    return p;
}

TEST(UsbIncomingParser, ImageCarriesItsNumberGeometryEyesAndPixels)
{
    const Payload payload = ImagePayload({});
    auto image = ParseCameraImage(payload.Bytes());
    ASSERT_TRUE(image);
    // The number was sent as 0x5'0000'0042, and only its low half is kept.
    EXPECT_EQ(image->imageNumber, 0x42u);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->leftEye, (EyePositions{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(image->rightEye, (EyePositions{106, 107, 108, 109, 110, 111}));
    EXPECT_EQ(image->leftState, ImageEyeState::Found);
    EXPECT_EQ(image->rightState, ImageEyeState::NotFound);
    ASSERT_EQ(image->pixels.size(), 12u);
    EXPECT_EQ(image->pixels[0], 0xA0);
    EXPECT_EQ(image->pixels[11], 0xAB);
    ASSERT_EQ(image->DetailCount(), 2u);
}

TEST(UsbIncomingParser, DetailRecordKeepsLowHalvesAndWholeDoubles)
{
    const Payload payload = ImagePayload({});
    auto image = ParseCameraImage(payload.Bytes());
    ASSERT_TRUE(image);
    const DetailRecord record = ConvertDetailRecord(*image, 1); // incoming bytes 16, 17, ... 151
    // The zeros matter: bytes 36 to 39 and 124 to 127 have no source in the message and must come
    // out as 0.
    std::array<uint8_t, 128> expected{};
    auto take = [&](std::size_t to, std::size_t from, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            expected[to + i] = static_cast<uint8_t>(16 + from + i);
    };
    // Each call copies one stretch from the 136 incoming bytes to the 128 of the record. Four
    // 64-bit words shrink to their low halves while the doubles between them stay whole, so target
    // byte 4 comes from source byte 8 and holds 16 + 8 = 24.
    take(0, 0, 4);
    take(4, 8, 4);
    take(8, 16, 24);
    take(32, 40, 4);
    take(40, 48, 80);
    take(120, 128, 4);
    EXPECT_EQ(record, expected);
}

TEST(UsbIncomingParser, ImageHeaderFieldsAndBoundsDecideWhatIsTaken)
{
    struct Case
    {
        const char* name;
        ImageLayout layout;
        bool parsed;
        std::size_t pixels;
        bool states;
        std::size_t details;
    };
    // The optional parts fail separately from the image: bad details only give a count of 0, while
    // a bad pixel range, a negative size or a first double that is not positive refuses
    // everything. An offset of 455 rounds down to 448 and works, but 456 + 12 = 468 lies beyond
    // the 460 bytes sent. The huge height times 4 exceeds 32 bits and must not wrap.
    const Case cases[] = {
        {"ten header fields: no states, no details", {.headerBytes = 80, .detailRecords = 0}, true, 12, false, 0},
        {"twenty fields: states, no details", {.headerBytes = 160, .detailRecords = 0}, true, 12, true, 0},
        {"twenty-two fields with details", {}, true, 12, true, 2},
        {"ninety-nine details are taken", {.detailRecords = 99}, true, 12, true, 99},
        {"a hundred details are not", {.detailRecords = 100}, true, 12, true, 0},
        {"detail block beyond the message", {.detailOffsetAdjust = 1 << 20}, true, 12, true, 0},
        {"pixel offset rounded down to 8", {.pixelOffsetAdjust = 7}, true, 12, true, 2},
        {"fewer pixels than width x height", {.pixelBytes = 5}, true, 5, true, 2},
        {"more pixels than width x height", {.pixelBytes = 20}, true, 12, true, 2},
        {"pixels beyond the message", {.pixelOffsetAdjust = 8}, false, 0, false, 0},
        {"pixel count beyond the message", {.sentPixels = 11}, false, 0, false, 0},
        {"negative pixel count", {.pixelBytes = -1}, false, 0, false, 0},
        {"negative width", {.width = -4}, false, 0, false, 0},
        {"huge height: only the pixels sent", {.height = 0x7FFF'FFFF}, true, 12, true, 2},
        {"first double not above zero", {.validity = 0.0}, false, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Payload payload = ImagePayload(c.layout);
        auto image = ParseCameraImage(payload.Bytes());
        ASSERT_EQ(image.has_value(), c.parsed);
        if (!image)
            continue;
        EXPECT_EQ(image->pixels.size(), c.pixels);
        EXPECT_EQ(image->leftState, c.states ? ImageEyeState::Found : ImageEyeState::Undetermined);
        EXPECT_EQ(image->DetailCount(), c.details);
    }
}

// Metrics of 6 x 2 data bytes at offset 240, `count` sub-records of 56 bytes from offset 256.
Payload MetricsPayload(uint64_t first, uint64_t count, std::size_t size = 256 + 10 * 56)
{
    Payload p(256 + 10 * 56);
    // Each word gets a value of its own, so fields[22] must read 1022; the words that steer the
    // parser are overwritten below.
    for (std::size_t i = 0; i < 23; ++i)
        p.U64(8 * i, 1000 + i);
    p.U64(0, first).U64(24, 6).U64(32, 2);
    // The data offset is announced as 244 although the data starts at 240: it must be rounded down
    // to a multiple of 8. The sub-record size is 7 bytes larger than the records need.
    p.U64(192, 244).U64(200, count).U64(208, count * 56 + 7).U64(216, 256).F64(224, 0.5);
    p.Fill(240, 12, 0x10);
    for (std::size_t r = 0; r < 10; ++r)
        p.Fill(256 + r * 56, 56, static_cast<uint8_t>(0x80 + r));
    p.Resize(size);
    return p;
}

TEST(UsbIncomingParser, MetricsCarryFieldsDataAndSubRecords)
{
    const Payload payload = MetricsPayload(1, 3);
    auto metrics = ParseImageMetrics(payload.Bytes());
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->fields[0], 1u);
    EXPECT_EQ(metrics->fields[22], 1022u);
    EXPECT_EQ(metrics->subRecordCount, 3u);
    EXPECT_EQ(metrics->scale, 0.5);
    ASSERT_EQ(metrics->data.size(), 12u);
    EXPECT_EQ(metrics->data[0], 0x10);
    ASSERT_EQ(metrics->takenSubRecords, 3u);
    // Each incoming sub-record has 56 bytes, of which 48 are kept. The first byte, 0x82, shows
    // that the third one was read at its 56-byte stride.
    EXPECT_EQ(metrics->subRecords[2].size(), 48u);
    EXPECT_EQ(metrics->subRecords[2][0], 0x82);

    struct Case
    {
        const char* name;
        Payload payload;
        bool parsed;
        double scale;
        std::size_t subRecords;
    };
    // Sub-records are taken all or not at all: with three announced and two sent the count is 0,
    // not 2. The data ends at 240 + 12 = 252, so a message of 250 bytes is refused as a whole.
    const Case cases[] = {
        {"first field 0 gives scale 1", MetricsPayload(0, 3), true, 1.0, 3},
        {"ten sub-records", MetricsPayload(1, 10), true, 0.5, 10},
        {"eleven sub-records: none", MetricsPayload(1, 11), true, 0.5, 0},
        {"sub-records beyond the message: none", MetricsPayload(1, 3, 256 + 2 * 56), true, 0.5, 0},
        {"too short for the fields", MetricsPayload(0, 0, 223), false, 0, 0},
        {"data beyond the message", MetricsPayload(1, 0, 250), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto parsed = ParseImageMetrics(c.payload.Bytes());
        ASSERT_EQ(parsed.has_value(), c.parsed);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->scale, c.scale);
        EXPECT_EQ(parsed->takenSubRecords, c.subRecords);
    }

    Payload wide = MetricsPayload(1, 0);
    wide.I64(24, -1);
    EXPECT_FALSE(ParseImageMetrics(wide.Bytes()));
    // The product of these two sizes wraps to 1 in 64 bits, so an unchecked multiplication would
    // make the message look long enough.
    wide.U64(24, 0x7FFF'FFFF'FFFF'FFFFull).U64(32, 0x7FFF'FFFF'FFFF'FFFFull);
    EXPECT_FALSE(ParseImageMetrics(wide.Bytes())) << "a product that overflows is too short";
}

// `records` sharpness records at offset 48, stride 80: fields, a double, `values` floats at +64 of each.
Payload SharpnessPayload(int64_t records, int64_t values, std::size_t sent, uint64_t stride = 80)
{
    // A negative count is still written to the record but takes no room.
    const std::size_t valueBytes = 4 * static_cast<std::size_t>(std::max<int64_t>(values, 0));
    // Sized by the larger of the stride and a record's real length, so that overlapping strides
    // such as 0 or 56 still leave room for the values.
    Payload p(48 + sent * std::max<std::size_t>(stride, 64 + valueBytes));
    p.U64(16, 0xDEAD'BEEF'0000'0001ull).I64(24, records).U64(32, stride).U64(40, 48);
    // Writes the records sent, which may be fewer than the number announced in the header.
    for (std::size_t r = 0; r < sent; ++r)
    {
        const std::size_t at = 48 + r * stride;
        // The high half is noise; record 1 must come out as 10 to 14.
        for (std::size_t f = 0; f < 5; ++f)
            p.U64(at + 8 * f, 0xFF'0000'0000ull | (10 * r + f));
        p.F64(at + 40, 0.5 + static_cast<double>(r)).I64(at + 48, values).U64(at + 56, 64);
        for (std::size_t v = 0; v < valueBytes / 4; ++v)
            p.F32(at + 64 + 4 * v, static_cast<float>(v) + 0.25f);
    }
    return p;
}

TEST(UsbIncomingParser, SharpnessRecordsAreReadUpToTheFirstThatLiesOutside)
{
    auto parsed = ParseSharpnessRecords(SharpnessPayload(3, 4, 2).Bytes());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value, 0xDEAD'BEEF'0000'0001ull);
    ASSERT_EQ(parsed->records.size(), 2u) << "the third record was announced but not sent";
    const SharpnessRecord& second = parsed->records[1];
    EXPECT_EQ(second.fields, (std::array<uint32_t, 5>{10, 11, 12, 13, 14}));
    EXPECT_EQ(second.value, 1.5);
    EXPECT_EQ(second.values[0], 0.25f);
    EXPECT_EQ(second.values[3], 3.25f);
    EXPECT_EQ(second.values[4], 0.0f);
    // The five 32-bit fields take 20 bytes; the word behind them must be zero and not leftover
    // memory.
    EXPECT_EQ(At<uint32_t>(second, 20), 0u);

    auto many = ParseSharpnessRecords(SharpnessPayload(1, 300, 1, 64 + 1200).Bytes());
    ASSERT_TRUE(many);
    ASSERT_EQ(many->records.size(), 1u);
    EXPECT_EQ(many->records[0].values[255], 255.25f) << "at most 256 values are kept";

    // A count of zero or less still gives a result, just without records. Only a message too short
    // for the 48 fixed bytes gives none, as the last check shows.
    EXPECT_TRUE(ParseSharpnessRecords(SharpnessPayload(0, 4, 1).Bytes())->records.empty());
    EXPECT_TRUE(ParseSharpnessRecords(SharpnessPayload(-1, 4, 1).Bytes())->records.empty());
    // A record's fixed part takes 64 bytes, so a stride of 56 would put the second record inside
    // the first.
    EXPECT_TRUE(ParseSharpnessRecords(SharpnessPayload(2, 4, 2, 56).Bytes())->records.empty())
        << "records closer than their fixed fields overlap";
    // The stride only separates records: a single one is read whatever stride it names.
    for (const uint64_t stride : {uint64_t{56}, uint64_t{8}, uint64_t{0}})
    {
        auto single = ParseSharpnessRecords(SharpnessPayload(1, 4, 1, stride).Bytes());
        ASSERT_TRUE(single);
        ASSERT_EQ(single->records.size(), 1u) << "stride " << stride;
        EXPECT_EQ(single->records[0].fields, (std::array<uint32_t, 5>{0, 1, 2, 3, 4}));
        EXPECT_EQ(single->records[0].values[3], 3.25f);
    }
    EXPECT_TRUE(ParseSharpnessRecords(SharpnessPayload(1, -1, 1).Bytes())->records.empty());
    Payload beyond = SharpnessPayload(1, 4, 1);
    // Record 0 starts at 48 and its value count lies 48 bytes in. 1000 floats need 4000 bytes, far
    // more than were sent.
    beyond.I64(48 + 48, 1000);
    EXPECT_TRUE(ParseSharpnessRecords(beyond.Bytes())->records.empty()) << "values beyond the message";
    EXPECT_FALSE(ParseSharpnessRecords(SharpnessPayload(1, 4, 1).Bytes().first(47)));
}
} // namespace
} // namespace VDNB2
