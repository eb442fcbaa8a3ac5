/*
 * Builds the request messages of the USB link and decodes their replies, with UsbMessageParams as
 * source of the one and target of the other. For a request, BuildPayload writes 8-byte fields and
 * raw bytes behind the room kept for the header, and RequestWriter adds the header last, when the
 * length is known. For a reply, DecodeUsbReply picks the decoder by the id in the reply's own
 * header and reads through ReplyFields. A write that does not fit makes the whole request fail,
 * while a short reply mostly shows as a failure status in the parameters.
 */
#include "camera/usb/UsbMessageCodec.h"
#include "camera/ByteReader.h"
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace VDNB2
{
namespace
{
constexpr uint64_t RoundUpTo8(uint64_t size)
{
    // Rounds by integer division: 13 gives 20 / 8 = 2, so 16, while 16 gives 23 / 8 = 2 and stays
    // 16.
    return (size + 7) / 8 * 8;
}

/// A text up to its first zero byte: what a zero-terminated text carries.
std::string_view CText(const std::string& text)
{
    // The view points into the given string, which must outlive it. Its length can be less than
    // the string's size when the string holds a zero byte.
    return {text.c_str()};
}

/// Appends the payload of a request behind the room for its header; every write that does not fit fails the
/// whole request.
class RequestWriter
{
public:
    // Checked once here because m_position already starts behind the header: a shorter buffer must
    // fail before any room is computed.
    explicit RequestWriter(std::span<uint8_t> buffer) : m_buffer(buffer), m_ok(buffer.size() >= kUsbHeaderSize) {}

    void U64(uint64_t value)
    {
        uint8_t bytes[8];
        // Puts the lowest byte first whatever the host's byte order: 0x0102 is written as 02 01
        // and six zeros.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        Bytes(bytes);
    }
    // A narrower negative value is sign-extended on the way in, so -1 travels as eight bytes of
    // 0xFF.
    void Signed(int64_t value) { U64(static_cast<uint64_t>(value)); }
    void Double(double value) { U64(std::bit_cast<uint64_t>(value)); }
    void Bytes(std::span<const uint8_t> bytes)
    {
        if (!Reserve(bytes.size()))
            return;
        // An empty span may have a null data pointer, which memcpy does not accept even for zero
        // bytes.
        if (!bytes.empty())
            std::memcpy(m_buffer.data() + m_position, bytes.data(), bytes.size());
        m_position += bytes.size();
    }
    void Text(std::string_view text) { Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
    void Zeros(uint64_t count)
    {
        if (!Reserve(count))
            return;
        std::memset(m_buffer.data() + m_position, 0, static_cast<std::size_t>(count));
        m_position += static_cast<std::size_t>(count);
    }
    // Nothing sets m_ok back to true, so builders need not check after each write; Finish reports
    // the failure.
    void Fail() { m_ok = false; }

    /// Writes the header and gives the whole message's length.
    std::optional<std::size_t> Finish(UsbMessageId id)
    {
        // After a failure the buffer may already hold part of a payload, so it must not be sent
        // when no length comes back.
        if (!m_ok)
            return std::nullopt;
        // The header announces the payload alone, while the caller gets the length with the header
        // included.
        const UsbMessageHeader header{0, static_cast<uint64_t>(id), static_cast<int64_t>(m_position - kUsbHeaderSize)};
        WriteUsbMessageHeader(m_buffer, header);
        return m_position;
    }

private:
    bool Reserve(uint64_t count)
    {
        // m_ok is tested first because the subtraction would wrap for a buffer shorter than the
        // header. While m_ok holds, the position never passes the end of the buffer.
        if (m_ok && count > m_buffer.size() - m_position)
            m_ok = false;
        return m_ok;
    }

    std::span<uint8_t> m_buffer;
    std::size_t m_position = kUsbHeaderSize;
    bool m_ok;
};

void BuildStaticImage(RequestWriter& out, const UsbMessageParams& p)
{
    // Seven fields of 8 bytes precede the image, which makes 56; a field added below must change
    // this number.
    constexpr uint64_t kImageOffset = 56; // where the image bytes begin within the payload
    if (p.imageWidth < 0 || p.imageHeight < 0)
        return out.Fail();
    const uint64_t count = static_cast<uint64_t>(p.imageWidth) * static_cast<uint64_t>(p.imageHeight);
    // Too few image bytes fail the request, and surplus ones are not sent: an image of 4 x 3 with
    // 20 bytes supplied sends 12.
    if (count > p.imageBytes.size())
        return out.Fail();
    out.Signed(p.imageWidth);
    out.Signed(p.imageHeight);
    out.Double(p.imageValueA);
    out.Double(p.imageValueB);
    out.U64(p.imageWord);
    out.U64(count);
    out.U64(kImageOffset);
    out.Bytes(p.imageBytes.first(static_cast<std::size_t>(count)));
}

void BuildParameters(RequestWriter& out, const UsbParameterMap* map)
{
    if (map == nullptr)
        return out.Fail();
    uint64_t textSize = 0;
    // Sums the texts as they will be written, each with its closing zero. Both passes go through
    // CText, or a text with a zero byte inside would make the announced size differ from what is
    // written.
    for (const auto& [key, value] : *map)
        textSize += CText(key).size() + CText(value).size() + 2;
    // A key "ab" with the value "1" takes 2 + 1 + 2 = 5 bytes, so 8 are announced and 3 zeros fill
    // them up.
    const uint64_t room = RoundUpTo8(textSize);
    out.U64(map->size());
    out.U64(room);
    for (const auto& [key, value] : *map)
    {
        out.Text(CText(key));
        out.Zeros(1);
        out.Text(CText(value));
        out.Zeros(1);
    }
    out.Zeros(room - textSize);
}

void BuildSettingName(RequestWriter& out, const std::string& name)
{
    const std::string_view text = CText(name);
    // An empty name gives a request without payload, not a failure.
    if (text.empty())
        return;
    // The announced length counts the closing zero but not the padding.
    out.U64(text.size() + 1);
    out.Text(text);
    // Writes the closing zero and the padding together: for a name of 4 characters 5 is rounded up
    // to 8, which leaves 4 zeros; a name of 8 gets 8 more.
    out.Zeros(RoundUpTo8(text.size() + 1) - text.size());
}

void BuildCalibration(RequestWriter& out, const CalibrationRecord* record)
{
    // A calibration without bytes fails the request here, so an empty record is never sent.
    if (record == nullptr || record->m_bytes.empty())
        return out.Fail();
    const uint64_t room = RoundUpTo8(record->m_bytes.size());
    out.Double(record->m_leftBiasX);
    out.Double(record->m_leftBiasY);
    out.Double(record->m_rightBiasX);
    out.Double(record->m_rightBiasY);
    // The padded size is announced, not the record's own: 100 bytes are sent as 104, the last 4 of
    // them zero.
    out.U64(room);
    out.Bytes(record->m_bytes);
    out.Zeros(room - record->m_bytes.size());
}

void BuildSharpnessMode(RequestWriter& out, const UsbMessageParams& p)
{
    // Five fields of 8 bytes come before the list.
    constexpr uint64_t kListOffset = 40; // where the rectangles begin within the payload
    const uint64_t count = p.sharpnessRects.size();
    out.U64(0);
    out.Signed(p.sharpnessMode);
    out.U64(count);
    // Each rectangle is announced as 32 bytes, the room of four values of 8 bytes, so two
    // rectangles give 64. The loop below must write just as much.
    out.U64(count * 32);
    out.U64(kListOffset);
    for (const UsbRectangle& rect : p.sharpnessRects)
        for (const int32_t value : rect)
            out.Signed(value);
}

void BuildPayload(RequestWriter& out, UsbMessageId id, const UsbMessageParams& p, double nowMs)
{
    using enum UsbMessageId;
    switch (id)
    {
    case LinkTest:
    case LinkTestProbe:
        out.Text(kUsbLinkTestPattern);
        out.Zeros(1);
        break;
    case ShowStaticImage:
        BuildStaticImage(out, p);
        break;
    case SetRegisterSpace1:
    case SetRegisterSpace0:
        // Both register spaces share this layout; only the message id tells them apart. A read
        // sends the address alone.
        out.U64(p.registerAddress);
        out.U64(p.registerValue);
        break;
    case GetRegisterSpace1:
    case GetRegisterSpace0:
        out.U64(p.registerAddress);
        break;
    case ClockSync:
        // The sum is taken while the request is built, so time spent before sending is not part of
        // it: 1000.0 with an offset of 2.5 sends 1002.5.
        out.Double(nowMs + p.clockOffsetMs);
        break;
    case FunctionIdList:
        // The count goes first, and each 32-bit id is widened to a field of 8 bytes.
        out.U64(p.functionIds.size());
        for (const uint32_t value : p.functionIds)
            out.U64(value);
        break;
    case ApplyParameters:
        BuildParameters(out, p.parameters);
        break;
    case IsSettingSupported:
        BuildSettingName(out, p.settingName);
        break;
    case SetIndicator:
        out.Signed(p.indicator);
        out.Signed(p.mode);
        out.U64(p.colourWord);
        break;
    case GetIndicator:
        out.Signed(p.indicator);
        break;
    case SendCalibration:
        BuildCalibration(out, p.sourceCalibration);
        break;
    case CalibrateEyeRadius:
        out.Double(p.eyeRadiusArgument);
        break;
    case CalibrationInitialise:
        out.Signed(p.calibrationInitValue);
        break;
    case CalibrateTarget:
        out.Signed(p.target);
        out.Signed(p.durationOrValue);
        break;
    case CalibrationScoring:
        out.Signed(p.target);
        out.Signed(p.eye);
        break;
    case CalibrationStatus:
        out.Signed(p.target);
        break;
    case HostAddresses:
        // The addresses go out as they are, with neither a count nor padding added here.
        out.Bytes(p.addressBytes);
        break;
    case MetricsMode:
        out.Signed(p.metricsMode);
        out.Signed(p.metricsValue);
        break;
    case SharpnessMode:
        BuildSharpnessMode(out, p);
        break;
    case DetectFocusedTarget:
        // The number of values comes first, then the duration, and the values last.
        out.U64(p.focusValues.size());
        out.Signed(p.durationOrValue);
        for (const int32_t value : p.focusValues)
            out.Signed(value);
        break;
    default: // every other message travels without a payload
        break;
    }
}

/// The payload of a reply, read at offsets; every read is held against the bytes that arrived.
class ReplyFields
{
public:
    explicit ReplyFields(std::span<const uint8_t> payload) : m_payload(payload) {}

    std::size_t Size() const { return m_payload.size(); }
    /// True when the payload holds at least `count` bytes; a negative count is never held.
    bool Holds(int64_t count) const { return count >= 0 && static_cast<uint64_t>(count) <= m_payload.size(); }

    // A field past the end reads as 0, which looks like a 0 that was sent. Decoders therefore ask
    // Holds before they trust a value.
    uint64_t U64(std::size_t offset) const { return At(offset).U64().value_or(0); }
    int64_t I64(std::size_t offset) const { return static_cast<int64_t>(U64(offset)); }
    uint32_t Low(std::size_t offset) const { return At(offset).U32().value_or(0); }
    int32_t LowSigned(std::size_t offset) const { return At(offset).I32().value_or(0); }
    float Narrowed(std::size_t offset) const { return static_cast<float>(At(offset).F64().value_or(0.0)); }
    uint16_t U16(std::size_t offset) const { return At(offset).U16().value_or(0); }
    uint8_t U8(std::size_t offset) const { return At(offset).U8().value_or(0); }
    std::span<const uint8_t> Bytes(std::size_t offset, std::size_t count) const
    {
        // A run that does not fit as a whole gives an empty span, never a shortened one.
        const auto run = At(offset).Bytes(count);
        return run ? *run : std::span<const uint8_t>{};
    }
    /// The zero-terminated text in `count` bytes at `offset`, or all of them when they hold no zero.
    std::string Text(std::size_t offset, std::size_t count) const
    {
        const auto run = Bytes(offset, count);
        const auto end = std::find(run.begin(), run.end(), uint8_t{0});
        return {run.begin(), end};
    }

private:
    ByteReader At(std::size_t offset) const
    {
        // An offset past the end must not reach subspan, where it would be undefined.
        return ByteReader(offset <= m_payload.size() ? m_payload.subspan(offset) : std::span<const uint8_t>{});
    }

    std::span<const uint8_t> m_payload;
};

// Names the messages whose reply is judged by its status word alone. DecodeUsbReply returns for
// them before its switch, so an id listed here never reaches a decoder there.
bool IsStatusChecked(UsbMessageId id)
{
    using enum UsbMessageId;
    switch (id)
    {
    case ApplyParameters:
    case IsSettingSupported:
    case StartStreaming:
    case StopStreaming:
    case SetIndicator:
    case SendCalibration:
    case CalibrationInitialise:
    case CalibrateTarget:
    case CancelCalibration:
    case HostAddresses:
    case StatusOnly10020:
    case StatusOnly10021:
    case DisplayOff:
    case DisplayOnWhileAsleep:
    case MetricsMode:
    case SharpnessMode:
        return true;
    default:
        return false;
    }
}

// Takes the whole reply, header included, unlike the decoders that work on the payload.
bool LinkTestPasses(std::span<const uint8_t> reply)
{
    constexpr std::size_t kPatternRoom = 64; // the pattern, its zero and one byte of padding
    if (reply.size() == kUsbLinkTestMessageSize)
        return true;
    // Keeps the comparison below within the pattern array.
    if (reply.size() > kPatternRoom)
        return false;
    uint8_t pattern[kPatternRoom] = {};
    std::memcpy(pattern, kUsbLinkTestPattern.data(), kUsbLinkTestPattern.size());
    // The array is zero-filled behind the pattern, so the closing zero and the padding of a reply
    // are compared too.
    return std::equal(reply.begin(), reply.end(), pattern);
}

void DecodeTargets(const ReplyFields& f, UsbMessageParams& p)
{
    constexpr int64_t kTargetSize = 24;
    // Cleared before any check, so that a failed reply cannot leave the targets of an earlier one.
    p.calibrationTargets.clear();
    if (!f.Holds(16))
    {
        p.status = kUsbStatusExchangeFailed;
        return;
    }
    p.status = f.Low(0);
    const int32_t count = f.LowSigned(8);
    // Three targets need 16 + 72 = 88 bytes. When fewer arrived, the list stays empty but the
    // status remains the one the tracker sent. The 64-bit product cannot overflow for a 32-bit
    // count.
    if (count < 1 || !f.Holds(16 + kTargetSize * count))
        return;
    p.calibrationTargets.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        // The target at index 2 begins at 16 + 48 = 64; its number comes first, then two doubles
        // that are narrowed to float.
        const std::size_t at = 16 + static_cast<std::size_t>(kTargetSize * i);
        p.calibrationTargets.push_back({f.LowSigned(at), f.Narrowed(at + 8), f.Narrowed(at + 16)});
    }
}

void DecodeFinalise(const ReplyFields& f, UsbMessageParams& p)
{
    // A tracker that refuses hands over no calibration, whatever bytes follow its status.
    if (f.Holds(16) && f.Low(0) != kUsbStatusSuccess)
    {
        p.status = f.Low(0);
        return;
    }
    // The -1 sends a reply shorter than 16 bytes into the same failure branch as a negative count.
    const int32_t count = f.Holds(16) ? f.LowSigned(8) : -1;
    if (count < 0 || !f.Holds(int64_t{16} + count))
    {
        p.status = kUsbStatusExchangeFailed;
        return;
    }
    p.status = kUsbStatusSuccess;
    // A caller that gave no record still learns that the tracker succeeded.
    if (p.resultCalibration == nullptr)
        return;
    const auto bytes = f.Bytes(16, static_cast<std::size_t>(count));
    try
    {
        p.resultCalibration->m_bytes.assign(bytes.begin(), bytes.end());
        // Set after the copy, so the flag is never raised for bytes that could not be stored.
        p.resultCalibrationFilled = true;
    }
    catch (const std::bad_alloc&)
    {
        p.status = kUsbStatusExchangeFailed;
    }
}

/// Reads `count` key/value pairs from the `textSize` bytes at +24; none when a text runs past them.
std::optional<UsbParameterMap> ReadPairs(const ReplyFields& f, int32_t count, int32_t textSize)
{
    // The caller has checked that the size is not negative and that these bytes arrived.
    const auto texts = f.Bytes(24, static_cast<std::size_t>(textSize));
    UsbParameterMap map;
    std::size_t at = 0;
    // Takes the next text and moves the shared position behind its zero: "ab" and "1" move it from
    // 0 to 3 and then to 5. The position never passes the end, because a zero was found before it
    // moves.
    const auto nextText = [&]() -> std::optional<std::string>
    {
        const auto rest = texts.subspan(at);
        const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
        if (end == rest.end())
            return std::nullopt;
        std::string text(rest.begin(), end);
        at += text.size() + 1;
        return text;
    };
    for (int32_t i = 0; i < count; ++i)
    {
        auto key = nextText();
        // The value is read only after a key was found, so a missing key and a missing value both
        // end in the refusal below.
        auto value = key ? nextText() : std::nullopt;
        if (!value)
            return std::nullopt;
        // A key that occurs twice keeps its last value.
        map[std::move(*key)] = std::move(*value);
    }
    // Bytes behind the last pair, such as padding, are ignored.
    return map;
}

void DecodeParameters(const ReplyFields& f, UsbMessageParams& p)
{
    // A tracker that refuses hands over no parameters, whatever bytes follow its status.
    if (f.Holds(24) && f.Low(0) != kUsbStatusSuccess)
    {
        p.status = f.Low(0);
        return;
    }
    const int32_t count = f.Holds(24) ? f.LowSigned(8) : -1;
    const int32_t textSize = f.Holds(24) ? f.LowSigned(16) : -1;
    // The sum is made in 64 bits, so a large announced size cannot overflow before it is compared.
    if (count < 0 || textSize < 0 || !f.Holds(int64_t{24} + textSize))
    {
        // A tracker that announces texts it does not send has not succeeded.
        p.status = kUsbStatusExchangeFailed;
        return;
    }
    // Read into a map of its own, so the caller's parameters stay untouched unless every pair
    // could be read.
    auto map = ReadPairs(f, count, textSize);
    if (!map)
    {
        p.status = kUsbStatusExchangeFailed;
        return;
    }
    p.status = kUsbStatusSuccess;
    if (p.parameters != nullptr)
        *p.parameters = std::move(*map);
}

void DecodeDeviceInfo(const ReplyFields& f, UsbMessageParams& p)
{
    constexpr int64_t kMaxText = 128;
    // Forty bytes hold the fixed fields and both length fields when the two texts are empty.
    if (!f.Holds(40))
    {
        p.status = kUsbStatusShortDeviceInfo;
        return;
    }
    // A text longer than its field leaves the descriptor as it was; texts that run past the payload make the
    // reply too short.
    const int64_t first = f.I64(24);
    if (first > kMaxText)
        return;
    // With 40 + first bytes present, the second length field at 32 + first lies wholly within the
    // payload and can be read.
    if (first < 0 || !f.Holds(40 + first))
    {
        p.status = kUsbStatusShortDeviceInfo;
        return;
    }
    const auto n = static_cast<std::size_t>(first);
    // The second length follows the first text without padding: a first text of 10 bytes puts it
    // at 42 and the second text at 50.
    const int64_t second = f.I64(32 + n);
    if (second > kMaxText)
        return;
    if (second < 0 || !f.Holds(40 + first + second))
    {
        p.status = kUsbStatusShortDeviceInfo;
        return;
    }
    if (p.information == nullptr)
        return;
    // Reached only after both texts were checked, so the descriptor is not filled in part by a
    // short reply. The status is not written here and keeps its preset.
    p.information->sensorWidth = f.Low(8);
    p.information->sensorHeight = f.Low(16);
    CopyDescriptorText(p.information->serialNumber, f.Text(32, n).c_str());
    CopyDescriptorText(p.information->deviceName, f.Text(40 + n, static_cast<std::size_t>(second)).c_str());
}

void DecodeInfoItem(const ReplyFields& f, std::size_t at, std::size_t dataSize, UsbMessageParams& p)
{
    constexpr std::size_t kItemHead = 16;
    constexpr std::size_t kTextOffset = 48; // within the item
    constexpr std::size_t kMaxText = 128;
    const uint8_t subKind = f.U8(at);
    const uint8_t kind = f.U8(at + 4);
    DeviceDescriptor* target = p.informationItems;
    // The state is the second 32-bit word of the item's data, at 16 + 4, so at least 8 bytes of
    // data are required.
    if (kind == 1 && dataSize >= 8)
    {
        if (target != nullptr)
            target->cameraState = f.Low(at + 20);
        return;
    }
    // The lower bound is tested first, since the subtraction would wrap for an item that ends
    // before its text. With 50 bytes of data the item is 66 long and its text takes 18 bytes.
    if (kind != 0 || kItemHead + dataSize < kTextOffset || kItemHead + dataSize - kTextOffset > kMaxText)
        return;
    const std::string text = f.Text(at + kTextOffset, kItemHead + dataSize - kTextOffset);
    // The four 16-bit words are stored from the highest offset down. This comes before the null
    // check on the descriptor, so the version is kept even without one.
    if (subKind == 2)
        p.firmwareVersion = {f.U16(at + 22), f.U16(at + 20), f.U16(at + 18), f.U16(at + 16)};
    if (target == nullptr)
        return;
    if (subKind == 0)
        CopyDescriptorText(target->serialNumber, text.c_str());
    else if (subKind == 1)
        CopyDescriptorText(target->deviceName, text.c_str());
    else if (subKind == 2)
        CopyDescriptorText(target->modelText, text.c_str());
}

void DecodeDeviceInfoItems(const ReplyFields& f, UsbMessageParams& p)
{
    constexpr std::size_t kItemHead = 16;
    if (!f.Holds(40))
    {
        p.status = kUsbStatusShortDeviceInfo;
        return;
    }
    const uint64_t count = f.U64(24);
    std::size_t at = 32;
    // The count is not trusted on its own: the walk also ends where no further item head fits, so
    // a huge count costs no more than the payload's length.
    for (uint64_t i = 0; i < count && f.Holds(static_cast<int64_t>(at + kItemHead)); ++i)
    {
        // The size is one signed byte, so an item carries at most 127 bytes of data; 200 reads as
        // -56 and ends the walk. Items decoded before that stay in the parameters.
        const auto dataSize = static_cast<int8_t>(f.U8(at + 8));
        if (dataSize < 0 || !f.Holds(static_cast<int64_t>(at + kItemHead) + dataSize))
            break;
        DecodeInfoItem(f, at, static_cast<std::size_t>(dataSize), p);
        // Items follow one another without padding: one at 32 with 50 bytes of data puts the next
        // at 98. The step is at least 16, so the loop always moves on.
        at += kItemHead + static_cast<std::size_t>(dataSize);
    }
}
} // namespace

bool UsbReplyAwaited(UsbMessageId id)
{
    return id != UsbMessageId::NoReply;
}

std::optional<std::size_t> BuildUsbRequest(UsbMessageId id, const UsbMessageParams& params, std::span<uint8_t> buffer,
                                           double nowMs)
{
    RequestWriter out(buffer);
    BuildPayload(out, id, params, nowMs);
    // A failed build is reported only here, after the payload has been attempted in full.
    return out.Finish(id);
}

UsbReplyOutcome DecodeUsbReply(UsbMessageId requestedId, std::span<const uint8_t> reply, UsbMessageParams& p,
                               const UsbExchangeTimes& times)
{
    using enum UsbMessageId;
    const auto header = ReadUsbMessageHeader(reply);
    // The id in the reply decides how it is decoded, even when it differs from the one requested;
    // the requested id serves only when no header can be read.
    const auto id = header ? static_cast<UsbMessageId>(header->messageId) : requestedId;
    const ReplyFields f(UsbMessagePayload(reply));

    if (IsStatusChecked(id))
    {
        // The status is the low half of the first field, and a reply without that whole field
        // counts as a failed exchange.
        p.status = f.Holds(8) ? f.Low(0) : kUsbStatusExchangeFailed;
        return p.status == kUsbStatusSuccess ? UsbReplyOutcome::Decoded : UsbReplyOutcome::Refused;
    }
    switch (id)
    {
    case LinkTest:
    case LinkTestProbe:
        return LinkTestPasses(reply) ? UsbReplyOutcome::Decoded : UsbReplyOutcome::LinkTestFailed;
    case GetIndicator:
        // The three fields are taken together or not at all: under 24 bytes the mode and colour
        // are reset, so no values of an earlier exchange remain.
        p.status = f.Holds(24) ? f.Low(0) : kUsbStatusExchangeFailed;
        p.mode = f.Holds(24) ? f.LowSigned(8) : 0;
        p.colourWord = f.Holds(24) ? f.Low(16) : 0;
        break;
    case CalibrateEyeRadius:
        p.status = f.Holds(24) ? f.Low(0) : kUsbStatusExchangeFailed;
        p.leftEyeRadius = f.Holds(24) ? f.Narrowed(8) : 0.0F;
        p.rightEyeRadius = f.Holds(24) ? f.Narrowed(16) : 0.0F;
        break;
    case CalibrationTargets:
        DecodeTargets(f, p);
        break;
    case CalibrationScoring:
        p.status = f.Holds(32) ? f.Low(0) : kUsbStatusExchangeFailed;
        // Score i lies at 8 + 8 * i, so the one at index 2 starts at 24 and ends at the 32 bytes
        // that were tested.
        for (std::size_t i = 0; i < p.scores.size(); ++i)
            p.scores[i] = f.Holds(32) ? f.Narrowed(8 + 8 * i) : 0.0F;
        break;
    case CalibrationStatus:
        p.status = f.Holds(16) ? f.Low(0) : kUsbStatusExchangeFailed;
        // A short reply gives a value of its own for the unknown state, so it cannot pass for one
        // the tracker sent.
        p.calibrationStatus = f.Holds(16) ? f.Low(8) : kUsbUnknownCalibrationStatus;
        break;
    case FinaliseCalibration:
    case FinaliseCalibrationShort:
        DecodeFinalise(f, p);
        break;
    case DetectFocusedTarget:
        p.status = f.Holds(16) ? f.Low(0) : kUsbStatusExchangeFailed;
        p.target = f.Holds(16) ? f.LowSigned(8) : kUsbNoFocusedTarget;
        break;
    case GetParameters:
        DecodeParameters(f, p);
        break;
    case DeviceInfo:
        DecodeDeviceInfo(f, p);
        break;
    case DeviceInfoItems:
        DecodeDeviceInfoItems(f, p);
        break;
    case ShowStaticImage:
    case StopStaticImage:
        // The first field is a yes-or-no answer here, with non-zero for yes, and is translated
        // into a status instead of being copied.
        p.status = f.Holds(8) && f.U64(0) != 0 ? kUsbStatusSuccess : kUsbStatusExchangeFailed;
        break;
    case SetRegisterSpace1:
    case SetRegisterSpace0:
        // The reply's content is not looked at: its arrival counts as success.
        p.status = kUsbStatusSuccess;
        break;
    case GetRegisterSpace1:
        // In this space the value is the second field of the reply, while the other space sends it
        // as the first. A short reply reads as 0 and still counts as success.
        p.registerValue = f.Holds(16) ? f.Low(8) : 0;
        p.status = kUsbStatusSuccess;
        break;
    case GetRegisterSpace0:
        p.registerValue = f.Holds(8) ? f.Low(0) : 0;
        p.status = kUsbStatusSuccess;
        break;
    case ClockSync:
        // Measured from the building of the request to the arrival of the reply: 1000.0 and 1012.5
        // give 12.5 ms.
        p.roundTripMs = times.receivedMs - times.builtMs;
        break;
    default: // nothing to decode; the status keeps its preset
        break;
    }
    // This tells that the reply was processed, not that the tracker agreed: for messages outside
    // the status-checked list the caller must look at the status in the parameters as well.
    return UsbReplyOutcome::Decoded;
}
} // namespace VDNB2
