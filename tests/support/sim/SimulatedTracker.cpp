/*
 * Plays the tracker behind the simulated bus: it parses the host's messages, answers them from
 * state kept in memory and sends records, images and late reports from two worker threads.
 * OnMessage hands a message to Answer, which applies a test's reply rule or lets
 * BuildAnswerPayload change the state and build the reply. m_mutex guards that state, m_sinkMutex
 * the pointer to the bus, and m_imageMutex the built image. They are taken in the order sink,
 * image, state, and the workers let go of the state before they send. One condition variable wakes
 * workers and waiting tests.
 */
#include "support/sim/SimulatedTracker.h"

#include "support/sim/SimBytes.h"

#include <algorithm>
#include <shared_mutex>

namespace VDNB2::sim
{
namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

/// Longest text that fits an information item, whose length byte is signed.
constexpr size_t kMaxItemText = 87;
/// An item's data: the version field, 24 bytes of no meaning, then the text.
constexpr size_t kItemTextOffset = 32;

/// What a calibration's bytes are when the test chose none: not a multiple of 8, so the padding shows.
constexpr size_t kDefaultCalibrationBytes = 100;

// Writes each value as an 8-byte field, so two values make a 16-byte payload.
Bytes Fields(std::initializer_list<uint64_t> fields)
{
    Bytes payload;
    SimWriter out(payload);
    for (uint64_t field : fields)
        out.U64(field);
    return payload;
}

Bytes Status(uint32_t status)
{
    return Fields({status});
}

/// Size of the smallest answer that a host reads whole for the message, for refusals.
size_t FullAnswerSize(uint64_t id)
{
    // The sizes follow the answers built below: GetIndicator sends status, mode and colour, so 24
    // bytes, and CalibrationScoring's own error answers have four fields, so 32. Whoever lengthens
    // an answer has to adapt its size here.
    switch (id)
    {
    case SimId::GetIndicator:
    case SimId::CalibrateEyeRadius:
    case SimId::GetParameters:
        return 24;
    case SimId::CalibrationScoring:
        return 32;
    case SimId::DeviceInfo:
    case SimId::DeviceInfoItems:
        return 40;
    case SimId::CalibrationTargets:
    case SimId::CalibrationStatus:
    case SimId::DetectFocusedTarget:
    case SimId::Finalise:
    case SimId::FinaliseShort:
    case SimId::GetRegister1:
        return 16;
    default:
        return 8;
    }
}

/// A refusal: the shortest answer that the host reads whole, with the status word and zeros. The static image's
/// first field tells success by not being 0, so its refusal is a zero.
Bytes Refusal(uint64_t id, uint32_t status)
{
    // For GetIndicator and a status of 5 this gives 24 bytes: a field holding 5, then 16 zeros.
    Bytes refusal(FullAnswerSize(id), 0);
    const bool firstFieldTellsSuccess = id == SimId::ShowStaticImage || id == SimId::StopStaticImage;
    SimWriter(refusal).PutU64At(0, firstFieldTellsSuccess ? 0 : status);
    return refusal;
}

// Appends one item: a 16-byte head with sub-kind, kind and data length, then the data. Only kind 0
// carries text; for other kinds the data is the 8-byte value and the text is ignored.
void AppendItem(SimWriter& out, uint8_t kind, uint8_t subKind, uint64_t value, std::string_view text)
{
    const size_t start = out.Size();
    const bool hasText = kind == 0;
    const std::string_view cut = text.substr(0, std::min(text.size(), kMaxItemText));
    // The + 1 leaves room for a closing zero. A text of 3 gives 32 + 8 = 40; the longest, 87,
    // gives 32 + 88 = 120. One character more would give 128, which a signed byte cannot hold.
    const size_t dataBytes = hasText ? kItemTextOffset + SimRoundUp8(cut.size() + 1) : 8;
    out.U8(subKind);
    out.Zeros(3);
    out.U8(kind);
    out.Zeros(3);
    out.U8(static_cast<uint8_t>(dataBytes));
    out.Zeros(7);
    out.U64(value);
    if (hasText)
    {
        out.Zeros(kItemTextOffset - 8);
        out.Text(cut);
        // Padding counts from the item's start, so the bytes written agree with dataBytes wherever
        // the item begins.
        out.PadTo8(start);
    }
}

// Reads count keys and values, each closed by one byte, from a region of textBytes. ok turns false
// when the region is not wholly in the payload or a text runs past its end; the map may then be
// half filled, so check ok before using it. A repeated key keeps its last value.
std::map<std::string, std::string> ReadPairs(const SimReader& in, size_t offset, uint64_t count, uint64_t textBytes,
                                             bool& ok)
{
    std::map<std::string, std::string> pairs;
    ok = in.Has(offset, textBytes);
    // The sum is formed only once Has has accepted the region, so a huge textBytes cannot wrap it
    // round.
    const size_t end = offset + (ok ? textBytes : 0);
    size_t at = offset;
    for (uint64_t i = 0; ok && i < count; ++i)
    {
        std::string texts[2];
        for (std::string& text : texts)
        {
            // A text without its closing byte leaves at one past end; min turns the room left into
            // 0 instead of a wrapped huge number. With 4 text bytes "A", 0, "1", 0 and a count of
            // 1, at goes 0, 2, 4 and the pair is accepted.
            text = in.Text(at, end - std::min(at, end));
            at += text.size() + 1;
            ok = ok && at <= end;
        }
        if (ok)
            pairs[texts[0]] = texts[1];
    }
    return pairs;
}

// Makes bytes that depend only on which targets have a status, so a test gets the same result each
// time. With target 1 alone the seed is 17 * 31 + 1 = 528, and the bytes begin 16, 23, 30.
Bytes CalibrationBytes(const std::vector<SimCalibrationTarget>& targets, const std::map<int32_t, uint32_t>& status)
{
    Bytes bytes(kDefaultCalibrationBytes);
    uint32_t seed = 17;
    for (const SimCalibrationTarget& target : targets)
        if (status.contains(target.id))
            seed = seed * 31 + static_cast<uint32_t>(target.id);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
}
} // namespace

/// A message that the worker sends when it falls due; a calibrate-done report also marks its target.
struct SimulatedTracker::Pending
{
    Clock::time_point due;
    Bytes message;
    // Empty when the message marks no target. It holds an id and not a pointer, because the target
    // list may be replaced before the message falls due.
    std::optional<int32_t> collectedTarget;
};

namespace
{
// Fills in the default serial number when the test gave none.
SimTrackerIdentity Named(SimTrackerIdentity identity)
{
    if (identity.serialNumber.empty())
        identity.serialNumber = kSimDefaultSerialNumber;
    return identity;
}
} // namespace

// Sets the defaults before PowerOn, which copies them into the current parameters, and starts the
// threads last, since StreamLoop uses the other members at once.
SimulatedTracker::SimulatedTracker(SimTrackerIdentity identity, SimStreamStart start)
    : m_identity(Named(std::move(identity))), m_startMode(start)
{
    m_defaultParameters = {{"DeviceGainValue", "30"}, {"DeviceExposure", "8"}, {"DeviceIRLightMode", "1"}};
    m_targets = {{1, 10.0, 10.0}, {2, 90.0, 10.0}, {3, 50.0, 50.0}, {4, 10.0, 90.0}, {5, 90.0, 90.0}};
    PowerOn();
    m_dataWorker = std::thread([this] { StreamLoop(false); });
    m_imageWorker = std::thread([this] { StreamLoop(true); });
}

// The stop flag is set under the lock, so a worker cannot miss the wake-up between testing the
// flag and starting to wait. Both threads must be joined before the members go away.
SimulatedTracker::~SimulatedTracker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopWorker = true;
    }
    m_cond.notify_all();
    m_dataWorker.join();
    m_imageWorker.join();
}

// ---- The bus's side ----

void SimulatedTracker::OnAttach(SimTrackerSink& sink)
{
    {
        std::lock_guard sinkLock(m_sinkMutex);
        m_sink = &sink;
    }
    // The sink lock is released by now. PowerOn makes a replugged tracker forget what the host had
    // set.
    std::lock_guard lock(m_mutex);
    PowerOn();
    m_cond.notify_all();
}

// Ends the stream first and takes the sink lock second. The two locks must not be nested here:
// EmitImage takes m_mutex while it holds the sink lock, so the opposite order could deadlock.
void SimulatedTracker::OnDetach()
{
    {
        std::lock_guard lock(m_mutex);
        StopStream();
        m_pending.clear();
    }
    // Waits for a send in flight; no message goes out afterwards.
    std::lock_guard sinkLock(m_sinkMutex);
    m_sink = nullptr;
}

// The reply goes out after Answer has released m_mutex. A message that wants no reply is still
// carried out and counted.
void SimulatedTracker::OnMessage(std::span<const uint8_t> message, bool wantsReply, SimTrackerSink& sink)
{
    std::optional<Bytes> answer = Answer(message);
    if (answer && wantsReply)
        sink.Reply(*answer);
}

void SimulatedTracker::OnStreamStart()
{
    // In the other start mode the bus's request is ignored, and only a StartStreaming message
    // starts the stream. That message works in both modes.
    std::lock_guard lock(m_mutex);
    if (m_startMode == SimStreamStart::ByStreamRequest)
        StartStream();
}

void SimulatedTracker::OnStreamStop()
{
    // Stops the stream whichever way it was started.
    std::lock_guard lock(m_mutex);
    StopStream();
}

void SimulatedTracker::OnDriverNotice(SimDriverNotice notice)
{
    std::lock_guard lock(m_mutex);
    m_driverNotices.push_back(notice);
    m_cond.notify_all();
}

// Turns one message into its answer, or into nothing when the header is invalid or no reply is
// due. An invalid message is not counted either. The rule, the change of state and the count
// happen under one lock, so a test never sees them half done.
std::optional<std::vector<uint8_t>> SimulatedTracker::Answer(std::span<const uint8_t> message)
{
    const SimHeader header = ReadSimHeader(message);
    if (!header.valid)
        return std::nullopt;
    // The subtraction relies on a valid header meaning that at least kSimHeaderSize bytes arrived.
    const size_t arrived = message.size() - kSimHeaderSize;
    // A negative size counts as 0, and a size beyond the bytes sent is cut down: 40 claimed and 24
    // arrived gives 24.
    const size_t claimed = header.payloadSize < 0 ? 0 : static_cast<size_t>(header.payloadSize);
    const std::span<const uint8_t> payload = message.subspan(kSimHeaderSize, std::min(arrived, claimed));
    const uint64_t id = header.messageId;

    std::vector<Pending> later;
    std::optional<Bytes> answer;
    {
        std::lock_guard lock(m_mutex);
        const auto ruleIt = m_rules.find(id);
        const SimReplyRule rule = ruleIt == m_rules.end() ? SimReplyRule{} : ruleIt->second;
        // A lost, refused or hand-made answer leaves the tracker as it was; the no-reply message has no effect.
        const bool acts = !rule.noReply && !rule.raw && !rule.status && id != SimId::NoReply;
        // The order is the precedence of a rule: silence, then raw bytes, then a status. Link
        // tests come next and are not touched by rule.payload or keepPayloadBytes.
        if (rule.noReply)
            answer.reset();
        else if (rule.raw)
            answer = *rule.raw;
        else if (rule.status)
            answer = BuildSimMessage(id, Refusal(id, *rule.status), header.reference);
        else if (acts && (id == SimId::LinkTest || id == SimId::LinkTestProbe))
            answer = m_linkTestEcho ? Bytes(message.begin(), message.end()) : Bytes(payload.begin(), payload.end());
        else if (acts)
        {
            // Runs even if rule.payload replaces the result, because the message must still change
            // the state.
            Bytes reply = BuildAnswerPayload(id, payload, later);
            if (rule.payload)
                reply = *rule.payload;
            // Can only shorten: 24 bytes with a limit of 8 become 8, with a limit of 100 they stay
            // 24.
            if (rule.keepPayloadBytes)
                reply.resize(std::min(reply.size(), *rule.keepPayloadBytes));
            answer = BuildSimMessage(id, reply, header.reference);
        }
        // Counted after the state has changed, so a test woken by WaitForMessageCount finds the
        // effect in place.
        ++m_counts[id];
        m_lastMessages[id] = Bytes(message.begin(), message.end());
        m_cond.notify_all();
    }
    // Schedule locks m_mutex itself, so it has to be called outside the block above.
    Schedule(std::move(later));
    return answer;
}

// Carries out one message and returns the payload of its answer. The caller holds m_mutex, so
// nothing in here may lock it again; messages meant for later go into later instead of being
// queued directly.
SimulatedTracker::Bytes SimulatedTracker::BuildAnswerPayload(uint64_t id, std::span<const uint8_t> payload,
                                                             std::vector<Pending>& later)
{
    const SimReader in(payload);
    switch (id)
    {
    case SimId::ShowStaticImage:
    {
        // The pixels are added after their range has been checked, so a refused image leaves the
        // one shown before in place. The offset counts from the start of the payload.
        SimStaticImage image{in.I64(0), in.I64(8), in.F64(16), in.F64(24), in.Low32(32), {}};
        const uint64_t count = in.U64(40);
        const uint64_t offset = in.U64(48);
        if (!in.Has(offset, count))
            return Fields({0});
        const auto pixels = in.Slice(offset, count);
        image.pixels.assign(pixels.begin(), pixels.end());
        m_staticImage = std::move(image);
        return Fields({1});
    }
    case SimId::StopStaticImage:
        m_staticImage.reset();
        return Fields({1});
    case SimId::SetRegister1:
    case SimId::SetRegister0:
        // The key joins the register space, 1 or 0, with the address, so the same address in both
        // spaces is two registers.
        m_registers[{id == SimId::SetRegister1 ? 1 : 0, in.Low32(0)}] = in.Low32(8);
        return Status(SimStatus::Ok);
    case SimId::GetRegister1:
    case SimId::GetRegister0:
    {
        // A register that was never written reads as 0. Space 1 answers with a status and the
        // value, space 0 with the value alone.
        const auto it = m_registers.find({id == SimId::GetRegister1 ? 1 : 0, in.Low32(0)});
        const uint32_t value = it == m_registers.end() ? 0 : it->second;
        return id == SimId::GetRegister1 ? Fields({SimStatus::Ok, value}) : Fields({value});
    }
    // Answers with one double from the same clock that stamps the tracking records, so the host
    // can relate the two.
    case SimId::ClockSync:
    {
        m_clockSync = in.F64(0);
        Bytes reply;
        SimWriter(reply).F64(NowMs());
        return reply;
    }
    case SimId::DeviceInfoItems:
    {
        Bytes reply;
        SimWriter out(reply);
        const auto& v = m_identity.firmware;
        // Packs four parts of 16 bits, the first one highest: 1, 2, 3, 4 gives 0x0001000200030004.
        const uint64_t version = uint64_t{v[0]} << 48 | uint64_t{v[1]} << 32 | uint64_t{v[2]} << 16 | v[3];
        out.U64(SimStatus::Ok);
        out.U64(0);
        out.U64(0);
        // The number of items that follow; keep it in step with the AppendItem calls.
        out.U64(4);
        // The camera state sits in the upper 32 bits of the value.
        AppendItem(out, 1, 0, uint64_t{m_identity.cameraState} << 32, {});
        AppendItem(out, 0, 0, 0, m_identity.serialNumber);
        AppendItem(out, 0, 1, 0, m_identity.name);
        AppendItem(out, 0, 2, version, m_identity.model);
        return reply;
    }
    case SimId::FunctionIds:
    {
        m_functionIds.clear();
        const uint64_t count = in.U64(0);
        // Stops at the end of the payload if the count claims too much: 24 bytes with a count of 5
        // give two ids.
        for (uint64_t i = 0; i < count && in.Has(8 + 8 * i, 8); ++i)
            m_functionIds.push_back(in.Low32(8 + 8 * i));
        return Status(SimStatus::Ok);
    }
    // The lengths count a closing zero. The name's length follows the serial number without a gap;
    // padding comes only at the end.
    case SimId::DeviceInfo:
    {
        Bytes reply;
        SimWriter out(reply);
        out.U64(SimStatus::Ok);
        out.U64(m_identity.sensorWidth);
        out.U64(m_identity.sensorHeight);
        out.U64(m_identity.serialNumber.size() + 1);
        out.Text(m_identity.serialNumber);
        out.U64(m_identity.name.size() + 1);
        out.Text(m_identity.name);
        out.PadTo8();
        return reply;
    }
    case SimId::GetParameters:
    case SimId::ApplyParameters:
    case SimId::IsSettingSupported:
        return AnswerParameters(id, payload);
    case SimId::StartStreaming:
        StartStream();
        return Status(SimStatus::Ok);
    case SimId::StopStreaming:
        StopStream();
        return Status(SimStatus::Ok);
    // Too short a payload is refused before anything is stored.
    case SimId::SetIndicator:
        if (!in.Has(0, 24))
            return Status(SimStatus::BadRequest);
        m_indicators[in.LowI32(0)] = {in.LowI32(8), in.Low32(16)};
        return Status(SimStatus::Ok);
    case SimId::GetIndicator:
    {
        const auto it = m_indicators.find(in.LowI32(0));
        const SimIndicator indicator = it == m_indicators.end() ? SimIndicator{} : it->second;
        // The cast to 32 bits keeps a negative mode from filling the upper half of its field: -1
        // is sent as 0x00000000FFFFFFFF.
        return Fields({SimStatus::Ok, static_cast<uint32_t>(indicator.mode), indicator.colour});
    }
    case SimId::SendCalibration:
    {
        // Four doubles, the padded size at 32 and the bytes from 40 on. A size of 0, or one beyond
        // the payload, is refused and the earlier upload stays.
        SimCalibrationUpload upload{{in.F64(0), in.F64(8), in.F64(16), in.F64(24)}, in.U64(32), {}};
        if (!in.Has(40, upload.paddedSize) || upload.paddedSize == 0)
            return Status(SimStatus::BadRequest);
        const auto bytes = in.Slice(40, upload.paddedSize);
        upload.bytes.assign(bytes.begin(), bytes.end());
        m_calibrationUpload = std::move(upload);
        return Status(SimStatus::Ok);
    }
    case SimId::CalibrateEyeRadius:
    {
        m_eyeRadiusArgument = in.F64(0);
        Bytes reply = Status(SimStatus::Ok);
        SimWriter out(reply);
        out.F64(m_leftRadius);
        out.F64(m_rightRadius);
        return reply;
    }
    case SimId::CalibrationInitialise:
    case SimId::CalibrationTargets:
    case SimId::CalibrateTarget:
    case SimId::CalibrationScoring:
    case SimId::CalibrationStatus:
    case SimId::DetectFocusedTarget:
    case SimId::Finalise:
    case SimId::FinaliseShort:
    case SimId::CancelCalibration:
        return AnswerCalibration(id, payload, later);
    // Kept as raw bytes, without parsing, for HostAddressBytes.
    case SimId::HostAddresses:
        m_hostAddresses.assign(payload.begin(), payload.end());
        return Status(SimStatus::Ok);
    case SimId::StatusOnly20:
    case SimId::StatusOnly21:
    case SimId::DisplayOff:
    case SimId::DisplayOnWhileAsleep:
    case SimId::WakeWindowStatus:
        return Status(SimStatus::Ok);
    case SimId::MetricsMode:
        m_metricsMode = {in.I64(0), in.I64(8)};
        return Status(SimStatus::Ok);
    case SimId::SharpnessMode:
    {
        const uint64_t count = in.U64(16);
        const uint64_t offset = in.U64(32);
        // Dividing first bounds count before it is multiplied: a count of 2^59 would make 32 *
        // count wrap to 0 and pass the range check.
        if (count > in.Size() / 32 || !in.Has(offset, 32 * count))
            return Status(SimStatus::BadRequest);
        std::vector<std::array<int64_t, 4>> rectangles;
        for (uint64_t i = 0; i < count; ++i)
        {
            const size_t at = offset + 32 * i;
            rectangles.push_back({in.I64(at), in.I64(at + 8), in.I64(at + 16), in.I64(at + 24)});
        }
        m_sharpnessMode = {in.I64(8), std::move(rectangles)};
        return Status(SimStatus::Ok);
    }
    // A message that is not known here still gets an answer, so the host is not left waiting.
    default:
        return Status(SimStatus::UnknownMessage);
    }
}

// Handles reading, applying and asking about parameters; the caller holds m_mutex.
SimulatedTracker::Bytes SimulatedTracker::AnswerParameters(uint64_t id, std::span<const uint8_t> payload)
{
    const SimReader in(payload);
    if (id == SimId::GetParameters)
    {
        Bytes texts;
        SimWriter text(texts);
        for (const auto& [key, value] : m_parameters)
        {
            text.Text(key);
            text.Text(value);
        }
        // Padded before the size is taken, so the third field includes the padding: 4 bytes of
        // text are reported as 8.
        text.PadTo8();
        Bytes reply = Fields({SimStatus::Ok, m_parameters.size(), texts.size()});
        SimWriter(reply).Bytes(texts);
        return reply;
    }
    if (id == SimId::ApplyParameters)
    {
        bool ok = false;
        auto pairs = ReadPairs(in, 16, in.U64(0), in.U64(8), ok);
        // Nothing has been stored yet, so a bad request changes no parameter at all.
        if (!ok || !in.Has(0, 16))
            return Status(SimStatus::BadRequest);
        // New pairs are merged into the current ones, while m_lastApplied keeps just what this
        // message brought.
        for (const auto& [key, value] : pairs)
            m_parameters[key] = value;
        m_lastApplied = std::move(pairs);
        return Status(SimStatus::Ok);
    }
    const std::string name = in.Text(8, in.U64(0));
    // A name counts as supported if it is a current parameter or was given to SetKnownSettings; an
    // empty name never does.
    const bool known = !name.empty() && (m_parameters.contains(name) || m_knownSettings.contains(name));
    return Status(known ? SimStatus::Ok : SimStatus::UnknownSetting);
}

// Walks through a calibration: initialise, calibrate targets, finalise or cancel. m_targetStatus
// holds an entry only for targets that were asked for since the last initialise. The caller holds
// m_mutex.
SimulatedTracker::Bytes SimulatedTracker::AnswerCalibration(uint64_t id, std::span<const uint8_t> payload,
                                                            std::vector<Pending>& later)
{
    const SimReader in(payload);
    // Looked up for every message here, though some have another first field; those cases leave
    // the results unused.
    const int32_t targetId = in.LowI32(0);
    const auto target = std::find_if(m_targets.begin(), m_targets.end(),
                                     [&](const SimCalibrationTarget& t) { return t.id == targetId; });
    const bool known = target != m_targets.end();
    const auto status = m_targetStatus.find(targetId);
    // Any status other than Collecting counts, whatever the outcome for the target was.
    const bool collected = status != m_targetStatus.end() && status->second != SimTargetStatus::Collecting;
    switch (id)
    {
    case SimId::CalibrationInitialise:
        m_initialiseValue = in.I64(0);
        m_calibrating = true;
        m_targetStatus.clear();
        return Status(SimStatus::Ok);
    case SimId::CalibrationTargets:
    {
        // 16 bytes and then 24 for each target; the five default targets make 136.
        Bytes reply = Fields({SimStatus::Ok, m_targets.size()});
        SimWriter out(reply);
        for (const SimCalibrationTarget& t : m_targets)
        {
            out.I64(t.id);
            out.F64(t.x);
            out.F64(t.y);
        }
        return reply;
    }
    case SimId::CalibrateTarget:
        if (!m_calibrating)
            return Status(SimStatus::NotCalibrating);
        if (!known)
            return Status(SimStatus::UnknownTarget);
        // Asking again for a collected target sets it back to Collecting.
        m_targetStatus[targetId] = SimTargetStatus::Collecting;
        // With no delay set, no report is queued and the target stays at Collecting.
        if (m_doneDelay)
            later.push_back({Clock::now() + *m_doneDelay, BuildSimCalibrationDone(targetId), targetId});
        return Status(SimStatus::Ok);
    case SimId::CalibrationScoring:
    {
        // There is no test of m_calibrating, so scores can still be asked for after a successful
        // finalise, which keeps the statuses.
        if (!known)
            return Fields({SimStatus::UnknownTarget, 0, 0, 0});
        if (!collected)
            return Fields({SimStatus::NoCalibrationData, 0, 0, 0});
        Bytes reply = Status(SimStatus::Ok);
        SimWriter out(reply);
        for (double score : target->scores)
            out.F64(score);
        return reply;
    }
    case SimId::CalibrationStatus:
        if (!known)
            return Fields({SimStatus::UnknownTarget, 0});
        return Fields({SimStatus::Ok, status == m_targetStatus.end() ? SimTargetStatus::NotCollected : status->second});
    case SimId::DetectFocusedTarget:
    {
        const uint64_t count = in.U64(0);
        std::vector<int64_t> values;
        for (uint64_t i = 0; i < count && in.Has(16 + 8 * i, 8); ++i)
            values.push_back(in.I64(16 + 8 * i));
        m_focusRequest = {in.I64(8), std::move(values)};
        // Cast to 32 bits for the same reason as the indicator's mode: a negative id leaves the
        // upper half zero.
        return Fields({SimStatus::Ok, static_cast<uint32_t>(m_focusedTarget)});
    }
    case SimId::Finalise:
    case SimId::FinaliseShort:
    {
        if (!m_calibrating)
            return Fields({SimStatus::NotCalibrating, 0});
        const bool anyCollected = std::any_of(m_targetStatus.begin(), m_targetStatus.end(),
                                              [](const auto& s) { return s.second != SimTargetStatus::Collecting; });
        // This refusal leaves the calibration running, so the host can collect a target and try
        // again.
        if (!anyCollected)
            return Fields({SimStatus::NoCalibrationData, 0});
        m_calibrating = false;
        const Bytes bytes =
            m_calibrationResult.empty() ? CalibrationBytes(m_targets, m_targetStatus) : m_calibrationResult;
        // The size field gives the length without padding: the default 100 bytes are reported as
        // 100, and the reply of 116 is then padded to 120.
        Bytes reply = Fields({SimStatus::Ok, bytes.size()});
        SimWriter out(reply);
        out.Bytes(bytes);
        out.PadTo8();
        return reply;
    }
    default: // cancel
        // Reports already queued are still sent, but StreamLoop no longer marks their targets once
        // this is false.
        m_calibrating = false;
        m_targetStatus.clear();
        return Status(SimStatus::Ok);
    }
}

// Returns to the state after switching on. The caller holds m_mutex, except in the constructor,
// where no thread runs yet. Reply rules, counts, last messages, notices and stream settings are
// kept, since they belong to the test and not to the device.
void SimulatedTracker::PowerOn()
{
    StopStream();
    m_parameters = m_defaultParameters;
    m_indicators.clear();
    m_registers.clear();
    m_staticImage.reset();
    m_metricsMode = {0, 0};
    m_sharpnessMode = {};
    m_calibrating = false;
    m_targetStatus.clear();
    m_pending.clear();
}

// Needs m_mutex held. It only sets the flag and wakes the workers, which do the sending.
void SimulatedTracker::StartStream()
{
    m_streaming = true;
    m_cond.notify_all();
}

// Needs m_mutex held. A record or image that a worker has already begun to send may still go out
// afterwards.
void SimulatedTracker::StopStream()
{
    m_streaming = false;
    m_cond.notify_all();
}

// Adds messages to the queue and wakes the data worker to work out its waiting time anew. Call it
// without m_mutex.
void SimulatedTracker::Schedule(std::vector<Pending> later)
{
    if (later.empty())
        return;
    std::lock_guard lock(m_mutex);
    for (Pending& pending : later)
        m_pending.push_back(std::move(pending));
    // StreamLoop looks only at the front, so the earliest must stand there; the stable sort keeps
    // messages due at the same moment in their order.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    m_cond.notify_all();
}

// The shared lock lets both workers send at once and makes OnDetach wait for them. Call it without
// m_mutex, which comes after the sink lock in the order. It returns false when no bus is attached.
bool SimulatedTracker::Send(bool image, std::span<const uint8_t> message)
{
    std::shared_lock sinkLock(m_sinkMutex);
    if (m_sink == nullptr)
        return false;
    if (image)
        m_sink->SendImage(message);
    else
        m_sink->SendData(message);
    return true;
}

// Body of both workers: one sends queued messages and records, the other images. Each turn sends
// at most one message and starts over, because the state may have changed while the lock was
// released for sending.
void SimulatedTracker::StreamLoop(bool images)
{
    std::unique_lock lock(m_mutex);
    Clock::time_point next = Clock::now();
    bool wasStreaming = false;
    while (!m_stopWorker)
    {
        const Clock::time_point now = Clock::now();
        // With automatic off the tracker still counts as streaming, but sends only when a test
        // calls an Emit method.
        const bool streaming = m_streaming && m_stream.automatic;
        // A new stream starts with a message at once and does not make up for the time it was off.
        if (streaming && !wasStreaming)
            next = now;
        wasStreaming = streaming;

        if (!images && !m_pending.empty() && m_pending.front().due <= now)
        {
            Pending pending = std::move(m_pending.front());
            // Taken out of the queue before the lock is released, as OnDetach may clear the queue
            // meanwhile.
            m_pending.erase(m_pending.begin());
            // The target counts as collected before the host hears of it, so that its next question finds it so.
            if (pending.collectedTarget && m_calibrating)
            {
                const auto target = std::find_if(m_targets.begin(), m_targets.end(),
                                                 [&](const auto& t) { return t.id == *pending.collectedTarget; });
                if (target != m_targets.end())
                    m_targetStatus[target->id] = target->statusWhenCollected;
            }
            lock.unlock();
            Send(false, pending.message);
            lock.lock();
            m_cond.notify_all();
            continue;
        }
        const double rate = images ? m_stream.imagesPerSecond : m_stream.recordsPerSecond;
        // A rate of 0 or less switches this channel off and keeps the division below from seeing a
        // zero.
        const bool active = streaming && rate > 0.0;
        if (active && next <= now)
        {
            std::optional<SimTrackingSample> sample;
            // The sample is taken while the lock is still held, since NextRecordSample advances
            // the shared frame number.
            if (!images)
                sample = NextRecordSample();
            lock.unlock();
            if (images)
                EmitImage();
            else
                EmitTrackingRecord(*sample);
            lock.lock();
            // Counting on from the last due time, not from now, keeps the average rate: at 50 per
            // second the step is 20 ms even if a send was late.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
            // After a stall the stream catches up by at most a tenth of a second.
            next = std::max(next, now - std::chrono::milliseconds(100));
            continue;
        }
        // The maximum stands for nothing to do; the worker then waits without a deadline until it
        // is notified.
        Clock::time_point wake = Clock::time_point::max();
        if (!images && !m_pending.empty())
            wake = m_pending.front().due;
        if (active)
            wake = std::min(wake, next);
        if (wake == Clock::time_point::max())
            m_cond.wait(lock);
        else
            m_cond.wait_until(lock, wake);
    }
}

// Needs m_mutex held. Frame number and time replace whatever the test put into its sample.
SimTrackingSample SimulatedTracker::NextRecordSample()
{
    SimTrackingSample sample = m_recordSample;
    sample.frameNumber = ++m_frameNumber;
    sample.timestampMs = NowMs();
    return sample;
}

double SimulatedTracker::NowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// ---- Controls ----

void SimulatedTracker::SetDefaultParameters(std::map<std::string, std::string> parameters)
{
    std::lock_guard lock(m_mutex);
    m_defaultParameters = std::move(parameters);
    // Takes effect at once and not only at the next power-on, so parameters that the host applied
    // are lost.
    m_parameters = m_defaultParameters;
}

void SimulatedTracker::SetKnownSettings(std::set<std::string> names)
{
    std::lock_guard lock(m_mutex);
    m_knownSettings = std::move(names);
}

void SimulatedTracker::SetEyeRadii(double left, double right)
{
    std::lock_guard lock(m_mutex);
    m_leftRadius = left;
    m_rightRadius = right;
}

void SimulatedTracker::SetLinkTestEcho(bool echo)
{
    std::lock_guard lock(m_mutex);
    m_linkTestEcho = echo;
}

// Replaces the whole earlier rule for this message; the parts of two rules are not merged.
void SimulatedTracker::SetReplyRule(uint64_t messageId, SimReplyRule rule)
{
    std::lock_guard lock(m_mutex);
    m_rules[messageId] = std::move(rule);
}

// While the rule stands, the message is counted but does not change the tracker's state.
void SimulatedTracker::Refuse(uint64_t messageId, uint32_t status)
{
    SimReplyRule rule;
    rule.status = status;
    SetReplyRule(messageId, std::move(rule));
}

void SimulatedTracker::ClearReplyRule(uint64_t messageId)
{
    std::lock_guard lock(m_mutex);
    m_rules.erase(messageId);
}

void SimulatedTracker::ClearReplyRules()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

// The notification makes sleeping workers take up a new rate or the automatic flag at once.
void SimulatedTracker::SetStream(const SimStreamSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_stream = settings;
    m_cond.notify_all();
}

void SimulatedTracker::SetTrackingSample(const SimTrackingSample& sample)
{
    std::lock_guard lock(m_mutex);
    m_recordSample = sample;
}

void SimulatedTracker::SetImageSample(const SimImageSample& sample)
{
    std::lock_guard lock(m_mutex);
    m_imageSample = sample;
    // The built image is kept between sends, so a change has to mark it for rebuilding.
    m_imageStale = true;
}

// An empty list brings back generated pixels in the size of the image sample.
void SimulatedTracker::SetImagePixels(std::vector<uint8_t> pixels)
{
    std::lock_guard lock(m_mutex);
    m_imagePixels = std::move(pixels);
    m_imageStale = true;
}

bool SimulatedTracker::IsStreaming() const
{
    std::lock_guard lock(m_mutex);
    return m_streaming;
}

// Returns at once if the state is already as wanted, and false if the time runs out first.
bool SimulatedTracker::WaitForStreaming(bool streaming, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [&] { return m_streaming == streaming; });
}

// Counts what went through EmitTrackingRecord; bytes sent with EmitData are not included.
uint64_t SimulatedTracker::RecordsSent() const
{
    std::lock_guard lock(m_mutex);
    return m_recordsSent;
}

uint64_t SimulatedTracker::ImagesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_imagesSent;
}

// ---- Sending on request ----

bool SimulatedTracker::EmitTrackingRecord(size_t payloadSize)
{
    SimTrackingSample sample;
    {
        std::lock_guard lock(m_mutex);
        sample = NextRecordSample();
    }
    // Called after the lock is released, because sending must not happen under m_mutex. The frame
    // number is used up even if no bus is attached.
    return EmitTrackingRecord(sample, payloadSize);
}

// Sends the sample as it is, with the test's own frame number and time. Only a record that was
// handed to the bus is counted.
bool SimulatedTracker::EmitTrackingRecord(const SimTrackingSample& sample, size_t payloadSize)
{
    if (!Send(false, BuildSimTrackingRecord(sample, payloadSize)))
        return false;
    std::lock_guard lock(m_mutex);
    ++m_recordsSent;
    m_cond.notify_all();
    return true;
}

// Sends the kept image under a new number. m_imageMutex is held until the send is over, because a
// worker and a test may call this together and both would write to m_image.
bool SimulatedTracker::EmitImage()
{
    std::shared_lock sinkLock(m_sinkMutex);
    std::lock_guard imageLock(m_imageMutex);
    if (m_sink == nullptr)
        return false;
    std::optional<SimImageSample> rebuild;
    Bytes pixels;
    uint32_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_imageStale || m_image.empty())
        {
            rebuild = m_imageSample;
            pixels = m_imagePixels;
            // Cleared while the sample is copied, so a change made during the build marks the
            // image again and shows in the next one.
            m_imageStale = false;
        }
        number = ++m_imageNumber;
    }
    // Built outside m_mutex, so that answering messages does not wait for the work on the pixels.
    if (rebuild)
    {
        if (pixels.empty())
            pixels = MakeSimPixels(rebuild->width, rebuild->height);
        m_image = BuildSimImage(*rebuild, pixels);
    }
    // Only the number is written into an image that is otherwise unchanged.
    SetSimImageNumber(m_image, number);
    m_sink->SendImage(m_image);
    std::lock_guard lock(m_mutex);
    ++m_imagesSent;
    m_cond.notify_all();
    return true;
}

// Metrics and sharpness reports travel on the image channel, unlike the log lines and values
// below.
bool SimulatedTracker::EmitMetrics(const SimMetricsSample& sample)
{
    return Send(true, BuildSimMetrics(sample));
}

bool SimulatedTracker::EmitSharpness(uint64_t value, std::span<const SimSharpnessRecord> records)
{
    return Send(true, BuildSimSharpness(value, records));
}

bool SimulatedTracker::EmitLogLine(std::string_view text)
{
    return Send(false, BuildSimLogLine(text));
}

bool SimulatedTracker::EmitValues(double first, double second, double third)
{
    return Send(false, BuildSimValues(first, second, third));
}

bool SimulatedTracker::EmitDormexReport(uint32_t code)
{
    return Send(false, BuildSimDormexReport(code));
}

// Sends the report alone. The target's status is not touched, unlike with the report that
// CalibrateTarget queues.
bool SimulatedTracker::EmitCalibrationDone(int32_t target)
{
    return Send(false, BuildSimCalibrationDone(target));
}

bool SimulatedTracker::EmitData(std::span<const uint8_t> message)
{
    return Send(false, message);
}

bool SimulatedTracker::EmitImageChannel(std::span<const uint8_t> message)
{
    return Send(true, message);
}

// ---- Calibration ----

void SimulatedTracker::SetCalibrationTargets(std::vector<SimCalibrationTarget> targets)
{
    std::lock_guard lock(m_mutex);
    // Statuses are kept by id, so a new target with an old id takes over its status until the next
    // initialise.
    m_targets = std::move(targets);
}

// An empty list brings back the generated bytes of CalibrationBytes.
void SimulatedTracker::SetCalibrationResult(std::vector<uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    m_calibrationResult = std::move(bytes);
}

// Applies to later CalibrateTarget messages; reports already queued keep their time.
void SimulatedTracker::SetCalibrationDoneDelay(std::optional<std::chrono::milliseconds> delay)
{
    std::lock_guard lock(m_mutex);
    m_doneDelay = delay;
}

void SimulatedTracker::SetFocusedTarget(int32_t target)
{
    std::lock_guard lock(m_mutex);
    m_focusedTarget = target;
}

bool SimulatedTracker::IsCalibrating() const
{
    std::lock_guard lock(m_mutex);
    return m_calibrating;
}

// ---- What arrived ----

uint64_t SimulatedTracker::MessageCount(uint64_t messageId) const
{
    // Includes refused, unanswered and unknown messages, and goes on counting across a replug.
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(messageId);
    return it == m_counts.end() ? 0 : it->second;
}

// The count runs from construction, not from this call: to wait for one more message, pass the
// present count plus 1.
bool SimulatedTracker::WaitForMessageCount(uint64_t messageId, uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, timeout,
                           [&]
                           {
                               const auto it = m_counts.find(messageId);
                               return it != m_counts.end() && it->second >= count;
                           });
}

// The whole message with its header, or an empty list if none has arrived.
std::vector<uint8_t> SimulatedTracker::LastMessage(uint64_t messageId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lastMessages.find(messageId);
    return it == m_lastMessages.end() ? Bytes{} : it->second;
}

std::map<std::string, std::string> SimulatedTracker::LastAppliedParameters() const
{
    std::lock_guard lock(m_mutex);
    return m_lastApplied;
}

std::map<std::string, std::string> SimulatedTracker::Parameters() const
{
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

// Survives a replug, since PowerOn does not clear it.
std::optional<SimCalibrationUpload> SimulatedTracker::LastCalibrationUpload() const
{
    std::lock_guard lock(m_mutex);
    return m_calibrationUpload;
}

// Tells an indicator that was never set from one set to default values, which the answer to
// GetIndicator does not.
std::optional<SimIndicator> SimulatedTracker::Indicator(int32_t indicator) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_indicators.find(indicator);
    return it == m_indicators.end() ? std::nullopt : std::optional(it->second);
}

std::vector<uint32_t> SimulatedTracker::FunctionIds() const
{
    std::lock_guard lock(m_mutex);
    return m_functionIds;
}

std::vector<uint8_t> SimulatedTracker::HostAddressBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_hostAddresses;
}

std::optional<SimStaticImage> SimulatedTracker::StaticImage() const
{
    std::lock_guard lock(m_mutex);
    return m_staticImage;
}

// Empty for a register never written, where the host would read 0.
std::optional<uint32_t> SimulatedTracker::Register(int space, uint32_t address) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_registers.find({space, address});
    return it == m_registers.end() ? std::nullopt : std::optional(it->second);
}

// Writes as the host would; the next attach clears it again.
void SimulatedTracker::SetRegister(int space, uint32_t address, uint32_t value)
{
    std::lock_guard lock(m_mutex);
    m_registers[{space, address}] = value;
}

std::optional<double> SimulatedTracker::LastClockSyncValue() const
{
    std::lock_guard lock(m_mutex);
    return m_clockSync;
}

std::pair<int64_t, int64_t> SimulatedTracker::MetricsMode() const
{
    std::lock_guard lock(m_mutex);
    return m_metricsMode;
}

std::pair<int64_t, std::vector<std::array<int64_t, 4>>> SimulatedTracker::SharpnessMode() const
{
    std::lock_guard lock(m_mutex);
    return m_sharpnessMode;
}

std::pair<int64_t, std::vector<int64_t>> SimulatedTracker::LastFocusRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_focusRequest;
}

int64_t SimulatedTracker::LastInitialiseValue() const
{
    std::lock_guard lock(m_mutex);
    return m_initialiseValue;
}

double SimulatedTracker::LastEyeRadiusArgument() const
{
    std::lock_guard lock(m_mutex);
    return m_eyeRadiusArgument;
}

std::vector<SimDriverNotice> SimulatedTracker::DriverNotices() const
{
    std::lock_guard lock(m_mutex);
    return m_driverNotices;
}

} // namespace VDNB2::sim
