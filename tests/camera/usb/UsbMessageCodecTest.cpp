/*
 * Checks the codec that turns request parameters into tracker messages and replies back into
 * parameters. Expected bytes come from a small writer of the test's own, so a mistake in the codec
 * cannot hide in its expectation. A message is a header of three 64-bit words (reference, message
 * id, payload size) followed by the payload. Request tests compare complete messages; reply tests
 * decode crafted bytes into a parameter object and look at the outcome, the status and the fields.
 * Many replies are wrong on purpose, and outputs are preset to recognisable values to show what
 * was left alone.
 */
#include "camera/usb/UsbMessageCodec.h"
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace VDNB2
{
namespace
{
using Bytes = std::vector<uint8_t>;

/// Lays out the expected bytes of a message field by field, independently of the codec.
class Wire
{
public:
    // Shifts the bytes out lowest first, so the result is little-endian whatever the host's byte
    // order.
    Wire& U64(uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // The conversion keeps the two's-complement bits: -5 is written as 0xFB followed by seven 0xFF
    // bytes.
    Wire& I64(int64_t value) { return U64(static_cast<uint64_t>(value)); }
    Wire& F64(double value) { return U64(std::bit_cast<uint64_t>(value)); }
    Wire& U8(uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    /// The text and its zero, padded with zeros to `room` bytes.
    Wire& Text(std::string_view text, std::size_t room)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        // The text is already in, so the total grows by exactly `room`. "Seven77" with room 8 gets
        // one zero; a text as long as its room gets none, which tests use to send a text without
        // its end.
        m_bytes.resize(m_bytes.size() + room - text.size(), 0);
        return *this;
    }
    Wire& Raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

/// A whole message: header (reference 0) and payload; the claimed size is the payload's unless given.
Bytes Message(UsbMessageId id, const Wire& payload, std::optional<int64_t> claimed = std::nullopt)
{
    Wire message;
    // A claimed size changes only the header word, never the bytes that follow, so a message can
    // promise more or less than it holds.
    message.U64(0).U64(static_cast<uint64_t>(id)).I64(claimed.value_or(static_cast<int64_t>(payload.Size())));
    return message.Raw(payload.Get()).Get();
}

Bytes Build(UsbMessageId id, const UsbMessageParams& params, double nowMs = 0.0, std::size_t room = 4096)
{
    // The filler makes a byte that the codec skipped stand out in the comparison, where a zero
    // might pass for padding.
    Bytes buffer(room, 0xEE);
    const auto length = BuildUsbRequest(id, params, buffer, nowMs);
    // A refused request becomes an empty vector, which cannot equal an expected message, since
    // that has at least its 24 header bytes.
    if (!length)
        return {};
    buffer.resize(*length);
    return buffer;
}

UsbReplyOutcome Decode(UsbMessageId id, const Bytes& reply, UsbMessageParams& params, UsbExchangeTimes times = {})
{
    return DecodeUsbReply(id, reply, params, times);
}

TEST(UsbMessageHeader, ReadsAndWritesThreeLittleEndianFields)
{
    // The negative size must survive the round trip; judging it is left to whoever takes the
    // payload.
    const Bytes bytes = Wire().U64(0x0102030405060708).U64(0x10007).I64(-5).Get();
    const auto header = ReadUsbMessageHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->reference, 0x0102030405060708U);
    EXPECT_EQ(header->messageId, 0x10007U);
    EXPECT_EQ(header->payloadSize, -5);
    Bytes written(24);
    ASSERT_TRUE(WriteUsbMessageHeader(written, *header));
    EXPECT_EQ(written, bytes);
    // The header takes 24 bytes, so 23 are too few for reading as well as writing.
    EXPECT_FALSE(ReadUsbMessageHeader(std::span(bytes).first(23)));
    Bytes tooSmall(23);
    EXPECT_FALSE(WriteUsbMessageHeader(tooSmall, *header));
}

TEST(UsbMessageHeader, PayloadIsWhatArrivedNotWhatTheHeaderClaims)
{
    const Wire payload = Wire().U64(1).U64(2);
    // The payload is the smaller of what arrived and what is claimed: 1000 claimed over 16 bytes
    // gives 16, and 8 gives 8. A negative claim gives nothing, and so does a message shorter than
    // its header.
    EXPECT_EQ(UsbMessagePayload(Message(UsbMessageId::StartStreaming, payload)).size(), 16U);
    EXPECT_EQ(UsbMessagePayload(Message(UsbMessageId::StartStreaming, payload, 1000)).size(), 16U);
    EXPECT_EQ(UsbMessagePayload(Message(UsbMessageId::StartStreaming, payload, 8)).size(), 8U);
    EXPECT_EQ(UsbMessagePayload(Message(UsbMessageId::StartStreaming, payload, -8)).size(), 0U);
    EXPECT_EQ(UsbMessagePayload(Message(UsbMessageId::StartStreaming, payload, INT64_MIN)).size(), 0U);
    EXPECT_EQ(UsbMessagePayload(Bytes(10)).size(), 0U);
}

TEST(UsbRequest, EveryMessageIsBuiltByteForByte)
{
    // The maps and the other inputs here are locals of the test because the parameters point to
    // them; they have to live until the loop at the end has built the requests.
    UsbParameterMap twoPairs{{"a", "b"}, {"cd", ""}};
    UsbParameterMap onePair{{"ab", "cd"}};
    UsbParameterMap none;
    CalibrationRecord calibration;
    calibration.m_bytes = {1, 2, 3};
    calibration.m_leftBiasX = 0.5F;
    calibration.m_leftBiasY = -1.25F;
    calibration.m_rightBiasX = 2.0F;
    // 0.1F has no exact binary form, so the expected double is the widened float and not 0.1.
    calibration.m_rightBiasY = 0.1F;
    // One byte more than the 2 x 3 pixels need; the 3 at the end must not be sent.
    const Bytes image = {9, 8, 7, 6, 5, 4, 3};
    const Bytes addresses = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint32_t functionIds[] = {7, 0xFFFFFFFF};
    const UsbRectangle rects[] = {{1, -2, 3, -4}, {5, 6, 7, 8}};
    const int32_t focus[] = {-1, 2, 3};

    struct Case
    {
        const char* what;
        UsbMessageId id;
        UsbMessageParams params;
        Wire payload;
    };
    // Starts from default parameters and sets only what a case needs, so leftovers of one case
    // cannot reach another.
    const auto with = [](auto fill)
    {
        UsbMessageParams p;
        fill(p);
        return p;
    };
    // Text sizes include the closing zero and are padded to 8 bytes. "CameraGainX" has 11
    // characters, so 12 is announced and 16 bytes follow. For parameter maps the announced size is
    // the padded one: "ab" and "cd" with their zeros take 6 bytes, but 8 is sent. An empty setting
    // name gives no payload at all.
    const Case cases[] = {
        {"link test", UsbMessageId::LinkTest, {}, Wire().Text(kUsbLinkTestPattern, 63)},
        {"link probe", UsbMessageId::LinkTestProbe, {}, Wire().Text(kUsbLinkTestPattern, 63)},
        {"static image, 2 by 3 of 7 bytes", UsbMessageId::ShowStaticImage,
         with(
             [&](UsbMessageParams& p)
             {
                 // Seven words come before the pixels, hence the pixel offset of 56. The count of
                 // 6 is width times height and not the 7 bytes supplied.
                 p.imageWidth = 2;
                 p.imageHeight = 3;
                 p.imageValueA = 1.5;
                 p.imageValueB = -2.0;
                 p.imageWord = 0xFFFFFFF0;
                 p.imageBytes = image;
             }),
         Wire().U64(2).U64(3).F64(1.5).F64(-2.0).U64(0xFFFFFFF0).U64(6).U64(56).Raw({9, 8, 7, 6, 5, 4})},
        {"set register, space 1", UsbMessageId::SetRegisterSpace1,
         with(
             [](UsbMessageParams& p)
             {
                 // Both values have their top bit set and must be widened with zeros; sign
                 // extension would fill the upper half with ones.
                 p.registerAddress = 0x80000001;
                 p.registerValue = 0xFFFFFFFF;
             }),
         Wire().U64(0x80000001).U64(0xFFFFFFFF)},
        {"set register, space 0", UsbMessageId::SetRegisterSpace0,
         with(
             [](UsbMessageParams& p)
             {
                 p.registerAddress = 3;
                 p.registerValue = 4;
             }),
         Wire().U64(3).U64(4)},
        {"get register, space 1", UsbMessageId::GetRegisterSpace1,
         with([](UsbMessageParams& p) { p.registerAddress = 0x90000000; }), Wire().U64(0x90000000)},
        {"get register, space 0", UsbMessageId::GetRegisterSpace0,
         with([](UsbMessageParams& p) { p.registerAddress = 12; }), Wire().U64(12)},
        {"clock synchronisation: the clock plus the offset", UsbMessageId::ClockSync,
         with([](UsbMessageParams& p) { p.clockOffsetMs = 0.25; }), Wire().F64(1000.25)},
        {"function-id list", UsbMessageId::FunctionIdList,
         with([&](UsbMessageParams& p) { p.functionIds = functionIds; }), Wire().U64(2).U64(7).U64(0xFFFFFFFF)},
        {"two pairs, 4 + 4 text bytes", UsbMessageId::ApplyParameters,
         with([&](UsbMessageParams& p) { p.parameters = &twoPairs; }),
         Wire().U64(2).U64(8).Raw({'a', 0, 'b', 0, 'c', 'd', 0, 0})},
        {"one pair of 6 text bytes", UsbMessageId::ApplyParameters,
         with([&](UsbMessageParams& p) { p.parameters = &onePair; }),
         Wire().U64(1).U64(8).Raw({'a', 'b', 0, 'c', 'd', 0, 0, 0})},
        {"empty parameter map", UsbMessageId::ApplyParameters, with([&](UsbMessageParams& p) { p.parameters = &none; }),
         Wire().U64(0).U64(0)},
        {"setting name", UsbMessageId::IsSettingSupported,
         with([](UsbMessageParams& p) { p.settingName = "CameraGainX"; }), Wire().U64(12).Text("CameraGainX", 16)},
        {"setting name filling its room", UsbMessageId::IsSettingSupported,
         with([](UsbMessageParams& p) { p.settingName = "Seven77"; }), Wire().U64(8).Text("Seven77", 8)},
        {"empty setting name", UsbMessageId::IsSettingSupported, {}, Wire()},
        {"set indicator: signed values keep their sign, the colour word does not", UsbMessageId::SetIndicator,
         with(
             [](UsbMessageParams& p)
             {
                 // The mode of -2 must be sign-extended to 64 bits, while the colour word keeps an
                 // upper half of zeros although its top bit is set.
                 p.indicator = 1;
                 p.mode = -2;
                 p.colourWord = 0xFF00FF00;
             }),
         Wire().I64(1).I64(-2).U64(0xFF00FF00)},
        {"get indicator", UsbMessageId::GetIndicator, with([](UsbMessageParams& p) { p.indicator = -3; }),
         Wire().I64(-3)},
        {"calibration, 3 bytes padded to 8", UsbMessageId::SendCalibration,
         with([&](UsbMessageParams& p) { p.sourceCalibration = &calibration; }),
         Wire().F64(0.5).F64(-1.25).F64(2.0).F64(static_cast<double>(0.1F)).U64(8).Raw({1, 2, 3, 0, 0, 0, 0, 0})},
        {"eye radius", UsbMessageId::CalibrateEyeRadius, with([](UsbMessageParams& p) { p.eyeRadiusArgument = 0.7F; }),
         Wire().F64(static_cast<double>(0.7F))},
        {"calibration initialise", UsbMessageId::CalibrationInitialise,
         with([](UsbMessageParams& p) { p.calibrationInitValue = -9; }), Wire().I64(-9)},
        {"calibrate target", UsbMessageId::CalibrateTarget,
         with(
             [](UsbMessageParams& p)
             {
                 // The same duration member also serves the focused-target request further down;
                 // what it means depends on the message.
                 p.target = 4;
                 p.durationOrValue = 1500;
             }),
         Wire().I64(4).I64(1500)},
        {"calibration scoring", UsbMessageId::CalibrationScoring,
         with(
             [](UsbMessageParams& p)
             {
                 p.target = 2;
                 p.eye = 1;
             }),
         Wire().I64(2).I64(1)},
        {"calibration status", UsbMessageId::CalibrationStatus, with([](UsbMessageParams& p) { p.target = 5; }),
         Wire().I64(5)},
        {"host addresses as they are", UsbMessageId::HostAddresses,
         with([&](UsbMessageParams& p) { p.addressBytes = addresses; }), Wire().Raw(addresses)},
        {"metrics mode: the mode first", UsbMessageId::MetricsMode,
         with(
             [](UsbMessageParams& p)
             {
                 // Two signed words whose order matters: swapped, the mode would read as -7.
                 p.metricsMode = 1;
                 p.metricsValue = -7;
             }),
         Wire().I64(1).I64(-7)},
        {"sharpness mode with two rectangles", UsbMessageId::SharpnessMode,
         with(
             [&](UsbMessageParams& p)
             {
                 // Five words precede the rectangles, so they start at offset 40, and two
                 // rectangles of four 64-bit values take 64 bytes.
                 p.sharpnessMode = 3;
                 p.sharpnessRects = rects;
             }),
         Wire().U64(0).I64(3).U64(2).U64(64).U64(40).I64(1).I64(-2).I64(3).I64(-4).I64(5).I64(6).I64(7).I64(8)},
        {"focused target", UsbMessageId::DetectFocusedTarget,
         with(
             [&](UsbMessageParams& p)
             {
                 // The number of focus values goes first and the duration second; the values
                 // follow, each widened to 64 bits with its sign.
                 p.durationOrValue = 10;
                 p.focusValues = focus;
             }),
         Wire().U64(3).I64(10).I64(-1).I64(2).I64(3)},
        {"start streaming", UsbMessageId::StartStreaming, {}, Wire()},
        {"device information", UsbMessageId::DeviceInfo, {}, Wire()},
        {"device information items", UsbMessageId::DeviceInfoItems, {}, Wire()},
        {"finalise", UsbMessageId::FinaliseCalibrationShort, {}, Wire()},
        {"cancel", UsbMessageId::CancelCalibration, {}, Wire()},
    };
    // The clock is fixed at 1000 ms, which with the offset of 0.25 gives the 1000.25 expected for
    // the clock synchronisation.
    for (const Case& c : cases)
        EXPECT_EQ(Build(c.id, c.params, 1000.0), Message(c.id, c.payload)) << c.what;
}

TEST(UsbRequest, RequestsThatCannotBeBuiltAreRefusedWithoutWritingPastTheBuffer)
{
    // A record without bytes is refused just like a missing record; a calibration request with
    // nothing in it is not sent.
    CalibrationRecord empty;
    UsbMessageParams calibration;
    calibration.sourceCalibration = &empty;
    Bytes buffer(4096);
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::SendCalibration, calibration, buffer, 0.0)) << "no calibration bytes";
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::SendCalibration, {}, buffer, 0.0)) << "no calibration";
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::ApplyParameters, {}, buffer, 0.0)) << "no map";

    const Bytes pixels(6);
    UsbMessageParams image;
    // 3 x 3 asks for 9 pixels where only 6 were supplied.
    image.imageWidth = 3;
    image.imageHeight = 3;
    image.imageBytes = pixels;
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::ShowStaticImage, image, buffer, 0.0)) << "fewer bytes than pixels";
    // The product of the two negative sizes is 6, exactly the bytes supplied, so checking the
    // product alone would let this through.
    image.imageWidth = -2;
    image.imageHeight = -3;
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::ShowStaticImage, image, buffer, 0.0)) << "negative size";

    // Exactly the size of a register request: 24 header bytes and two words. The calls below are
    // given less of it, so the remainder shows whether anything was written too far.
    Bytes small(24 + 16, 0xEE);
    UsbMessageParams registers;
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::StartStreaming, registers, std::span(small).first(23), 0.0));
    EXPECT_EQ(BuildUsbRequest(UsbMessageId::SetRegisterSpace0, registers, std::span(small).first(24 + 15), 0.0),
              std::nullopt);
    // Byte 39 is the first one outside the span of 39 bytes that was handed over.
    EXPECT_EQ(small[24 + 15], 0xEE) << "nothing written past the buffer";
    // A buffer that fits to the byte is accepted, so the bound is inclusive.
    Bytes exact(40);
    EXPECT_EQ(BuildUsbRequest(UsbMessageId::SetRegisterSpace0, registers, exact, 0.0), 40U);
}

TEST(UsbRequest, StaticImageFillsOneMessageBufferAndNoMore)
{
    constexpr std::size_t kBuffer = kUsbMessageCapacity + 8;
    // 24 + 56 + 8388536 = 8388616, which is 8 MiB plus 8 bytes.
    constexpr int32_t kLargest = 8388536; // pixels that fit behind the header and the 56 payload bytes
    const Bytes pixels(kLargest + 1, 0x5A);
    // The byte beyond the usable size is a guard and must still hold 0xEE after both attempts.
    Bytes buffer(kBuffer + 1, 0xEE);
    UsbMessageParams image;
    image.imageWidth = kLargest;
    image.imageHeight = 1;
    image.imageBytes = pixels;
    EXPECT_EQ(BuildUsbRequest(UsbMessageId::ShowStaticImage, image, std::span(buffer).first(kBuffer), 0.0), kBuffer);
    // The last pixel lands on the last usable byte, so the limit is exact and no room is lost.
    EXPECT_EQ(buffer[kBuffer - 1], 0x5A);
    EXPECT_EQ(buffer[kBuffer], 0xEE);
    // The pixel array does hold this one extra pixel, so the refusal comes from the buffer size
    // and not from missing input.
    image.imageWidth = kLargest + 1;
    EXPECT_FALSE(BuildUsbRequest(UsbMessageId::ShowStaticImage, image, std::span(buffer).first(kBuffer), 0.0));
    EXPECT_EQ(buffer[kBuffer], 0xEE);
}

TEST(UsbReply, EachReplyIsDecodedFromItsBytes)
{
    UsbMessageParams p;
    // An unlikely preset, so that a status which was not written would be noticed.
    p.status = 99;
    // Each 64-bit field carries a 32-bit value in its low half. The noise above must be ignored:
    // 0xFFFFFFFE has to become -2 although 0xAAAAAAAA stands over it.
    EXPECT_EQ(Decode(UsbMessageId::GetIndicator,
                     Message(UsbMessageId::GetIndicator,
                             Wire().U64(0xFFFFFFFF00000003).U64(0xAAAAAAAAFFFFFFFE).U64(0x00000001C0FFEE00)),
                     p),
              UsbReplyOutcome::Decoded);
    EXPECT_EQ(p.status, 3U) << "the low half of the first field";
    EXPECT_EQ(p.mode, -2);
    EXPECT_EQ(p.colourWord, 0xC0FFEE00U);

    p = {};
    // The radii travel as doubles and are stored as floats; the numbers chosen are exact in both,
    // so plain equality works.
    Decode(UsbMessageId::CalibrateEyeRadius,
           Message(UsbMessageId::CalibrateEyeRadius, Wire().U64(0).F64(0.625).F64(-1.5)), p);
    EXPECT_EQ(p.status, 0U);
    EXPECT_EQ(p.leftEyeRadius, 0.625F);
    EXPECT_EQ(p.rightEyeRadius, -1.5F);

    p = {};
    // After the status and the count, each target takes 24 bytes: a number, of which only the low
    // half counts, and two doubles.
    Decode(UsbMessageId::CalibrationTargets,
           Message(UsbMessageId::CalibrationTargets,
                   Wire().U64(0).U64(2).I64(7).F64(0.25).F64(0.75).U64(0xFFFFFFFF00000008).F64(1.0).F64(-0.5)),
           p);
    EXPECT_EQ(p.calibrationTargets, (std::vector<UsbCalibrationTarget>{{7, 0.25F, 0.75F}, {8, 1.0F, -0.5F}}));

    p = {};
    // Scores are filled in although the status is 5, so a non-zero status does not stop the
    // decoding here and the caller has to look at it.
    Decode(UsbMessageId::CalibrationScoring,
           Message(UsbMessageId::CalibrationScoring, Wire().U64(5).F64(0.5).F64(1.5).F64(2.5)), p);
    EXPECT_EQ(p.status, 5U) << "the tracker's own status is passed on";
    EXPECT_EQ(p.scores, (std::array<float, 3>{0.5F, 1.5F, 2.5F}));

    p = {};
    Decode(UsbMessageId::CalibrationStatus, Message(UsbMessageId::CalibrationStatus, Wire().U64(0).U64(2)), p);
    EXPECT_EQ(p.calibrationStatus, 2U);

    p = {};
    Decode(UsbMessageId::DetectFocusedTarget, Message(UsbMessageId::DetectFocusedTarget, Wire().U64(0).I64(-4)), p);
    EXPECT_EQ(p.target, -4);

    p = {};
    p.status = 77;
    // The value is in the second word for this register space. The first word, 0xDEAD, does not
    // become the status, which is set to 0 over the preset 77.
    Decode(UsbMessageId::GetRegisterSpace1,
           Message(UsbMessageId::GetRegisterSpace1, Wire().U64(0xDEAD).U64(0x1234567887654321)), p);
    EXPECT_EQ(p.registerValue, 0x87654321U);
    EXPECT_EQ(p.status, 0U);
    // For the other register space the value is in the first word and no second one is needed.
    Decode(UsbMessageId::GetRegisterSpace0, Message(UsbMessageId::GetRegisterSpace0, Wire().U64(0x55)), p);
    EXPECT_EQ(p.registerValue, 0x55U);

    p = {};
    // The reply itself is empty: the round trip is the difference of the two times handed in,
    // 103.5 - 100.0.
    Decode(UsbMessageId::ClockSync, Message(UsbMessageId::ClockSync, Wire()), p, {100.0, 103.5});
    EXPECT_EQ(p.roundTripMs, 3.5);

    p = {};
    p.status = 42;
    // The 9 in this reply must not reach the status; such messages leave the parameters as the
    // caller set them.
    Decode(UsbMessageId::WakeWindowStatus, Message(UsbMessageId::WakeWindowStatus, Wire().U64(9)), p);
    Decode(UsbMessageId::FunctionIdList, Message(UsbMessageId::FunctionIdList, Wire()), p);
    EXPECT_EQ(p.status, 42U) << "nothing decoded: the preset stands";
}

TEST(UsbReply, StatusCheckedRepliesAreRefusedOnANonZeroStatus)
{
    // For these messages the outcome depends on the status, unlike replies that are decoded and
    // leave the status for the caller to judge.
    const UsbMessageId checked[] = {
        UsbMessageId::ApplyParameters,
        UsbMessageId::IsSettingSupported,
        UsbMessageId::StartStreaming,
        UsbMessageId::StopStreaming,
        UsbMessageId::SetIndicator,
        UsbMessageId::SendCalibration,
        UsbMessageId::CalibrationInitialise,
        UsbMessageId::CalibrateTarget,
        UsbMessageId::CancelCalibration,
        UsbMessageId::HostAddresses,
        UsbMessageId::StatusOnly10020,
        UsbMessageId::StatusOnly10021,
        UsbMessageId::DisplayOff,
        UsbMessageId::DisplayOnWhileAsleep,
        UsbMessageId::MetricsMode,
        UsbMessageId::SharpnessMode,
    };
    for (const UsbMessageId id : checked)
    {
        UsbMessageParams p;
        // The upper half is all ones, yet the reply counts as success: only the low 32 bits are
        // the status.
        EXPECT_EQ(Decode(id, Message(id, Wire().U64(0xFFFFFFFF00000000)), p), UsbReplyOutcome::Decoded);
        EXPECT_EQ(p.status, 0U);
        EXPECT_EQ(Decode(id, Message(id, Wire().U64(7)), p), UsbReplyOutcome::Refused);
        EXPECT_EQ(p.status, 7U) << "the status stays for callers that read it";
        // Seven bytes are one short of the status word. Even though they are all zero they must
        // not pass as success; status 10 marks the short reply.
        EXPECT_EQ(Decode(id, Message(id, Wire().Raw({0, 0, 0, 0, 0, 0, 0})), p), UsbReplyOutcome::Refused);
        EXPECT_EQ(p.status, 10U) << "shorter than a status word";
    }
}

TEST(UsbReply, StaticImageRepliesNeedAFirstFieldOtherThanZero)
{
    for (const UsbMessageId id : {UsbMessageId::ShowStaticImage, UsbMessageId::StopStaticImage})
    {
        UsbMessageParams p;
        // The sense is the reverse of the other status words: non-zero means success. Only bit 32
        // is set here, so reading just the low half would report a failure.
        Decode(id, Message(id, Wire().U64(0x100000000)), p);
        EXPECT_EQ(p.status, 0U) << "any bit of the 64-bit field counts";
        Decode(id, Message(id, Wire().U64(0)), p);
        EXPECT_EQ(p.status, 10U);
        // Cleared so that the 10 below must come from the empty reply and not from the decoding
        // before it.
        p.status = 0;
        Decode(id, Message(id, Wire()), p);
        EXPECT_EQ(p.status, 10U);
    }
}

TEST(UsbReply, LinkTestPassesOnTheEchoOrThePatternAndFailsOtherwise)
{
    const Bytes echo = Build(UsbMessageId::LinkTest, {});
    Bytes scrambled = echo;
    // Byte 40 lies 16 bytes into the payload, behind the header, so the message keeps its length
    // but no longer holds the pattern.
    scrambled[40] ^= 0xFF;
    // The pattern without a message header, as a reply may also consist of the bare text.
    Bytes patternOnly(kUsbLinkTestPattern.begin(), kUsbLinkTestPattern.end());
    patternOnly.push_back(0);
    // 24 header bytes and two words make 40 bytes, a length that is neither the echo's nor a
    // beginning of the pattern.
    Bytes wrong40 = Message(UsbMessageId::LinkTestProbe, Wire().U64(1).U64(2));
    struct Case
    {
        const char* what;
        Bytes reply;
        UsbReplyOutcome outcome;
    };
    // A reply of 87 bytes, the 24 of the header and 63 of text, passes by its length alone. With
    // another length it must match the beginning of the pattern, including the closing zero; an
    // empty reply matches trivially. The echo with one more byte has 88 and starts with a header,
    // so it fails both ways.
    const Case cases[] = {
        {"the echo", echo, UsbReplyOutcome::Decoded},
        {"an 87-byte reply whatever its content", scrambled, UsbReplyOutcome::Decoded},
        {"an empty reply", {}, UsbReplyOutcome::Decoded},
        {"the start of the pattern", Bytes(patternOnly.begin(), patternOnly.begin() + 12), UsbReplyOutcome::Decoded},
        {"the pattern and its zero", patternOnly, UsbReplyOutcome::Decoded},
        {"a short reply that is not the pattern", {'A', 'B', 'X'}, UsbReplyOutcome::LinkTestFailed},
        {"40 bytes that are not the pattern", wrong40, UsbReplyOutcome::LinkTestFailed},
        {"the echo with a byte too many",
         [&]
         {
             Bytes b = echo;
             b.push_back(0);
             return b;
         }(),
         UsbReplyOutcome::LinkTestFailed},
    };
    for (const Case& c : cases)
    {
        UsbMessageParams p;
        EXPECT_EQ(Decode(UsbMessageId::LinkTestProbe, c.reply, p), c.outcome) << c.what;
    }
}

TEST(UsbReply, FinaliseReplacesTheCalibrationOnlyWithTheBytesItAnnounces)
{
    CalibrationRecord result;
    // A marker that shows whether the record was replaced; it is put back before each further
    // reply.
    result.m_bytes = {0xAA};
    UsbMessageParams p;
    p.resultCalibration = &result;
    // Four bytes follow but three are announced, so the last one must be left out.
    Decode(UsbMessageId::FinaliseCalibrationShort,
           Message(UsbMessageId::FinaliseCalibrationShort, Wire().U64(0).U64(3).Raw({1, 2, 3, 4})), p);
    EXPECT_EQ(p.status, 0U);
    EXPECT_EQ(result.m_bytes, (Bytes{1, 2, 3}));

    result.m_bytes = {0xAA};
    Decode(UsbMessageId::FinaliseCalibration,
           Message(UsbMessageId::FinaliseCalibration, Wire().U64(7).U64(3).Raw({1, 2, 3})), p);
    EXPECT_EQ(p.status, 7U) << "a refusal passes the tracker's status on";
    EXPECT_EQ(result.m_bytes, Bytes{0xAA}) << "and hands over no calibration";

    // A success status with a length that cannot be met. The third reply holds its three bytes,
    // but its header claims a payload of 8, which cuts off everything behind the status. None of
    // these may hand over part of a calibration.
    const Bytes lying[] = {
        Message(UsbMessageId::FinaliseCalibration, Wire().U64(0).U64(5).Raw({1, 2, 3, 4})),
        Message(UsbMessageId::FinaliseCalibration, Wire().U64(0).U64(0xFFFFFFFF).Raw({1, 2, 3, 4})),
        Message(UsbMessageId::FinaliseCalibration, Wire().U64(0).U64(3).Raw({1, 2, 3}), 8),
        Message(UsbMessageId::FinaliseCalibration, Wire().U64(0)),
    };
    for (const Bytes& reply : lying)
    {
        result.m_bytes = {0xAA};
        p.status = 0;
        Decode(UsbMessageId::FinaliseCalibration, reply, p);
        EXPECT_EQ(p.status, 10U);
        EXPECT_EQ(result.m_bytes, Bytes{0xAA}) << "the calibration stays as it was";
    }
}

TEST(UsbReply, ParametersAreReadFromTheirTextsOnly)
{
    // The old pair must vanish on success, which shows that the map is replaced and not merged
    // into.
    UsbParameterMap map{{"old", "1"}};
    UsbMessageParams p;
    p.parameters = &map;
    // Two pairs, "Key" with "v" and "A" with an empty value, take 9 bytes with their zeros; the
    // tenth is padding.
    const Bytes texts = {'K', 'e', 'y', 0, 'v', 0, 'A', 0, 0, 0};
    Decode(UsbMessageId::GetParameters, Message(UsbMessageId::GetParameters, Wire().U64(0).U64(2).U64(10).Raw(texts)),
           p);
    EXPECT_EQ(p.status, 0U);
    EXPECT_EQ(map, (UsbParameterMap{{"A", ""}, {"Key", "v"}}));

    // After two pairs only one zero is left, enough for an empty third key but not for its value.
    // A text size of 7 ends right behind the 'A', before its zero, so the second pair is
    // incomplete.
    const Bytes lying[] = {
        // three pairs announced in the texts of two
        Message(UsbMessageId::GetParameters, Wire().U64(0).U64(3).U64(10).Raw(texts)),
        // a text size beyond the payload
        Message(UsbMessageId::GetParameters, Wire().U64(0).U64(2).U64(11).Raw(texts)),
        // pairs that run past the text size into the bytes behind it
        Message(UsbMessageId::GetParameters, Wire().U64(0).U64(2).U64(7).Raw(texts)),
        // a negative text size
        Message(UsbMessageId::GetParameters, Wire().U64(0).U64(0).U64(0xFFFFFFF0).Raw(texts)),
        Message(UsbMessageId::GetParameters, Wire().U64(0).U64(0)),
    };
    for (const Bytes& reply : lying)
    {
        map = {{"old", "1"}};
        Decode(UsbMessageId::GetParameters, reply, p);
        EXPECT_EQ(p.status, 10U);
        // No pair may be taken over even when the first ones were readable: the map changes
        // completely or not at all.
        EXPECT_EQ(map, (UsbParameterMap{{"old", "1"}}));
    }

    // A tracker that refuses keeps its own word and hands over no parameters, whatever follows its status.
    const Bytes refusals[] = {
        // the shortest whole reply: no pairs, no texts
        Message(UsbMessageId::GetParameters, Wire().U64(7).U64(0).U64(0)),
        // whole pairs behind a refusal
        Message(UsbMessageId::GetParameters, Wire().U64(7).U64(2).U64(10).Raw(texts)),
        // less than the texts it announces
        Message(UsbMessageId::GetParameters, Wire().U64(7).U64(2).U64(10)),
    };
    for (const Bytes& reply : refusals)
    {
        map = {{"old", "1"}};
        p.status = 0;
        Decode(UsbMessageId::GetParameters, reply, p);
        // The refusal's 7 wins over the short-reply status 10, even where the announced texts are
        // missing.
        EXPECT_EQ(p.status, 7U);
        EXPECT_EQ(map, (UsbParameterMap{{"old", "1"}}));
    }
}

// Lays out a status, width, height, then two texts, each behind its length. The lengths also set
// the room of the texts, so they must not be negative here. The width has noise in its upper half;
// 0x280 is 640.
Wire DeviceInfoPayload(int64_t firstLength, std::string_view first, int64_t secondLength, std::string_view second)
{
    Wire w;
    w.U64(0).U64(0xFFFFFFFF00000280).U64(480).I64(firstLength).Text(first, static_cast<std::size_t>(firstLength));
    return w.I64(secondLength).Text(second, static_cast<std::size_t>(secondLength));
}

TEST(UsbReply, DeviceInformationFillsTheDescriptorFromTextsThatFit)
{
    DeviceDescriptor info;
    UsbMessageParams p;
    p.information = &info;
    p.status = 5;
    // "ab12c" fills its 6 bytes with the closing zero, while "Tracker" is sent in 9, one more than
    // it needs; the surplus zero must not disturb the name.
    Decode(UsbMessageId::DeviceInfo, Message(UsbMessageId::DeviceInfo, DeviceInfoPayload(6, "ab12c", 9, "Tracker")), p);
    EXPECT_EQ(p.status, 5U) << "the status is not changed";
    EXPECT_STREQ(info.serialNumber, "ab12c");
    EXPECT_STREQ(info.deviceName, "Tracker");
    EXPECT_EQ(info.sensorWidth, 640U);
    EXPECT_EQ(info.sensorHeight, 480U);

    // 127 characters and a zero make up the 128 bytes that a text may have.
    const std::string longest(127, 'x');
    Decode(UsbMessageId::DeviceInfo,
           Message(UsbMessageId::DeviceInfo, DeviceInfoPayload(128, std::string(128, 'y'), 128, longest)), p);
    EXPECT_EQ(std::string(info.serialNumber), std::string(127, 'y')) << "a text without its zero is cut";
    EXPECT_EQ(std::string(info.deviceName), longest);

    // Cleared first, so that empty texts afterwards prove that nothing was written.
    info = {};
    Decode(UsbMessageId::DeviceInfo, Message(UsbMessageId::DeviceInfo, DeviceInfoPayload(129, "s", 4, "n")), p);
    EXPECT_STREQ(info.serialNumber, "") << "a first text longer than its field leaves the descriptor untouched";
    EXPECT_EQ(p.status, 5U);
}

TEST(UsbReply, DeviceInformationItemsGiveStateTextsAndFirmwareVersion)
{
    const auto item = [](Wire& w, uint8_t subKind, uint8_t kind, int8_t dataSize, const Bytes& data)
    {
        // Each item has a head of 16 bytes: the sub-kind at 0, the kind at 4 and the signed data
        // size at 8, padded to 16. The data follows directly.
        w.U8(subKind).Raw({0, 0, 0}).U8(kind).Raw({0, 0, 0}).U8(static_cast<uint8_t>(dataSize)).Raw(Bytes(7));
        w.Raw(data);
    };
    const auto textItemData = [](uint64_t head, std::string_view text)
    { return Wire().U64(head).U64(0).U64(0).U64(0).Text(text, text.size() + 1).Get(); };
    Wire w;
    // The fourth word is the number of items; the first item starts at byte 32.
    w.U64(0).U64(0).U64(0).U64(4);
    item(w, 0, 1, 8, Wire().U64(0x0000000200000000).Get()); // camera state 2, at item +20
    // Kind 0 carries texts, and the sub-kind chooses which: 0 the serial number, 1 the device
    // name, 2 the model. Items are not aligned, so the next one starts right behind a text of odd
    // length.
    item(w, 0, 0, 32 + 4, textItemData(0, "S01"));
    item(w, 1, 0, 32 + 5, textItemData(0, "Name"));
    // In memory the head word reads as the 16-bit values 1, 2, 3, 4; the firmware version must
    // give them in reverse, 4, 3, 2, 1.
    item(w, 2, 0, 32 + 6, textItemData(0x0004000300020001, "Model"));
    DeviceDescriptor items;
    UsbMessageParams p;
    p.informationItems = &items;
    EXPECT_EQ(Decode(UsbMessageId::DeviceInfoItems, Message(UsbMessageId::DeviceInfoItems, w), p),
              UsbReplyOutcome::Decoded);
    EXPECT_EQ(items.cameraState, 2U);
    EXPECT_STREQ(items.serialNumber, "S01");
    EXPECT_STREQ(items.deviceName, "Name");
    EXPECT_STREQ(items.modelText, "Model");
    EXPECT_EQ(p.firmwareVersion, (std::array<uint16_t, 4>{4, 3, 2, 1}));

    // A negative data length would step backwards; items that run past the payload are not read.
    Wire bad;
    bad.U64(0).U64(0).U64(0).U64(1000);
    // With a size of -16 the 16 head bytes would cancel out, and a reader adding the two would
    // stay on this item for all 1000 announced. The state of 7 must not be taken either.
    item(bad, 0, 1, -16, Wire().U64(0x0000000700000000).Get());
    items = {};
    Decode(UsbMessageId::DeviceInfoItems, Message(UsbMessageId::DeviceInfoItems, bad), p);
    EXPECT_EQ(items.cameraState, 0U);
    Wire cut;
    cut.U64(0).U64(0).U64(0).U64(1);
    item(cut, 0, 1, 8, Wire().U64(0x0000000700000000).Get());
    // The header claims 32 + 16 + 7 bytes, one less than the item needs, so its state must be
    // ignored although the byte did arrive.
    Decode(UsbMessageId::DeviceInfoItems, Message(UsbMessageId::DeviceInfoItems, cut, 32 + 16 + 7), p);
    EXPECT_EQ(items.cameraState, 0U) << "the item's data lies beyond the payload";
}

/// Replies too short for what they announce, or whose header claims more than arrived: the status shows it and the
/// outputs keep their defaults.
TEST(UsbReply, TruncatedAndLyingRepliesGiveTheShortReplyStatus)
{
    struct Case
    {
        const char* what;
        UsbMessageId id;
        Bytes reply;
        uint32_t status;
        std::function<void(const UsbMessageParams&)> check;
    };
    const auto none = [](const UsbMessageParams&) {};
    // Status 10 marks most short replies and 11 the device information ones. Target lists instead
    // keep the tracker's own status, 6 or 0, and come back empty when the count does not fit.
    // 0x0AAAAAAB targets of 24 bytes need 2^32 + 8 bytes, which 32-bit arithmetic would wrap to 8
    // and accept as fitting into the 48 sent.
    const Case cases[] = {
        {"indicator of 16 bytes", UsbMessageId::GetIndicator, Message(UsbMessageId::GetIndicator, Wire().U64(0).U64(5)),
         10,
         [](const UsbMessageParams& p)
         {
             // A partly filled reply must not leave partial results, so even the mode, whose word
             // did arrive, keeps its default.
             EXPECT_EQ(p.mode, 0);
             EXPECT_EQ(p.colourWord, 0U);
         }},
        {"eye radius claiming 24 bytes of which 16 came", UsbMessageId::CalibrateEyeRadius,
         Message(UsbMessageId::CalibrateEyeRadius, Wire().U64(0).F64(1.0), 24), 10,
         [](const UsbMessageParams& p) { EXPECT_EQ(p.leftEyeRadius, 0.0F); }},
        {"scoring of 24 bytes", UsbMessageId::CalibrationScoring,
         Message(UsbMessageId::CalibrationScoring, Wire().U64(0).F64(1).F64(2)), 10,
         [](const UsbMessageParams& p) { EXPECT_EQ(p.scores[0], 0.0F); }},
        {"calibration status of 8 bytes", UsbMessageId::CalibrationStatus,
         Message(UsbMessageId::CalibrationStatus, Wire().U64(0)), 10,
         [](const UsbMessageParams& p) { EXPECT_EQ(p.calibrationStatus, kUsbUnknownCalibrationStatus); }},
        {"focused target of 8 bytes", UsbMessageId::DetectFocusedTarget,
         Message(UsbMessageId::DetectFocusedTarget, Wire().U64(0)), 10,
         [](const UsbMessageParams& p) { EXPECT_EQ(p.target, kUsbNoFocusedTarget); }},
        {"targets: 5 announced, 3 held", UsbMessageId::CalibrationTargets,
         Message(UsbMessageId::CalibrationTargets, Wire().U64(6).U64(5).Raw(Bytes(3 * 24))), 6,
         [](const UsbMessageParams& p) { EXPECT_TRUE(p.calibrationTargets.empty()); }},
        {"targets: a negative count", UsbMessageId::CalibrationTargets,
         Message(UsbMessageId::CalibrationTargets, Wire().U64(0).U64(0xFFFFFFFF).Raw(Bytes(48))), 0,
         [](const UsbMessageParams& p) { EXPECT_TRUE(p.calibrationTargets.empty()); }},
        {"targets: a count whose bytes would overflow 32 bits", UsbMessageId::CalibrationTargets,
         Message(UsbMessageId::CalibrationTargets, Wire().U64(0).U64(0x0AAAAAAB).Raw(Bytes(48))), 0,
         [](const UsbMessageParams& p) { EXPECT_TRUE(p.calibrationTargets.empty()); }},
        {"targets of 8 bytes", UsbMessageId::CalibrationTargets,
         Message(UsbMessageId::CalibrationTargets, Wire().U64(0)), 10, none},
        {"device information of 39 bytes", UsbMessageId::DeviceInfo,
         Message(UsbMessageId::DeviceInfo, Wire().Raw(Bytes(39))), 11, none},
        {"device information whose first text runs past the payload", UsbMessageId::DeviceInfo,
         Message(UsbMessageId::DeviceInfo, Wire().U64(0).U64(1).U64(1).U64(100).U64(0)), 11, none},
        {"device information with a negative text length", UsbMessageId::DeviceInfo,
         Message(UsbMessageId::DeviceInfo, Wire().U64(0).U64(1).U64(1).I64(-8).U64(0)), 11, none},
        {"device information whose second text runs past the payload", UsbMessageId::DeviceInfo,
         Message(UsbMessageId::DeviceInfo, DeviceInfoPayload(8, "serial", 8, "name"), 40 + 8 + 4), 11, none},
        {"device information items of 39 bytes", UsbMessageId::DeviceInfoItems,
         Message(UsbMessageId::DeviceInfoItems, Wire().Raw(Bytes(39))), 11, none},
        {"a header of 16 bytes: taken as an empty reply to the request", UsbMessageId::CalibrationStatus,
         Wire().U64(0).U64(static_cast<uint64_t>(UsbMessageId::CalibrationStatus)).Get(), 10, none},
        {"a negative payload size", UsbMessageId::CalibrationStatus,
         Message(UsbMessageId::CalibrationStatus, Wire().U64(0).U64(1), -1), 10, none},
    };
    for (const Case& c : cases)
    {
        UsbMessageParams p;
        DeviceDescriptor descriptor;
        // A marker: a descriptor that a broken reply touched would no longer read "kept". Both
        // information pointers may share it because a case decodes only one kind of message.
        std::strcpy(descriptor.serialNumber, "kept");
        p.information = &descriptor;
        p.informationItems = &descriptor;
        p.status = 0;
        // These broken replies still count as decoded; the failure shows only in the status, so
        // callers must read it and not rely on the outcome.
        EXPECT_EQ(Decode(c.id, c.reply, p), UsbReplyOutcome::Decoded) << c.what;
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_STREQ(descriptor.serialNumber, "kept") << c.what;
        c.check(p);
    }
}
} // namespace
} // namespace VDNB2
