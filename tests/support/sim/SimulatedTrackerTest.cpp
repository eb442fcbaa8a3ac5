// The simulated tracker itself: that its answers and its own messages lie on the wire byte for byte where the
// protocol puts them, and that it keeps what it was sent.
#include "support/sim/SimulatedTracker.h"
#include "support/sim/SimBytes.h"
#include "support/sim/SimRecordingSink.h"
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2::sim
{
namespace
{
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using RecordingSink = SimRecordingSink;

// One 8-byte field, lowest byte first: the static image test sends 0xbbaa and gets the pixels aa,
// bb back. Most expected payloads are strings of such fields, so a lone Le64(0) stands for a
// payload that is nothing but an Ok status.
Bytes Le64(uint64_t value)
{
    Bytes bytes;
    SimWriter(bytes).U64(value);
    return bytes;
}

// Joins the parts with nothing between them. A part may be a plain braced list, so raw text can
// stand beside Le64 fields, but it must bring its own terminating and padding zeros.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds a message whose payload is made of 8-byte fields alone. Signed values have to be cast to
// uint64_t by the caller; payloads with doubles, texts or loose bytes are written with SimWriter
// or Concat and go through BuildSimMessage directly.
Bytes Request(uint64_t id, std::initializer_list<uint64_t> fields, uint64_t reference = 0)
{
    Bytes payload;
    for (uint64_t field : fields)
        SimWriter(payload).U64(field);
    return BuildSimMessage(id, payload, reference);
}

// GoogleTest makes a new fixture for each test, so every test starts with a freshly attached
// tracker and an empty sink, and no indicator, parameter or reply rule carries over from another
// one.
class SimTrackerTest : public ::testing::Test
{
protected:
    SimTrackerTest() { m_tracker.OnAttach(m_sink); }
    // Detaching has to happen here, while both members still exist. Members are destroyed in
    // reverse order, so m_sink goes before m_tracker, and a tracker still attached would be left
    // with a sink that is gone.
    ~SimTrackerTest() override { m_tracker.OnDetach(); }

    /// Sends a message and returns the answer's payload; fails the test when the header is not the request's.
    Bytes Ask(const Bytes& request)
    {
        const std::optional<Bytes> answer = m_tracker.Answer(request);
        if (!answer)
        {
            // ADD_FAILURE and not ASSERT_TRUE, because the fatal assertions return without a value
            // and so compile only in void functions. The empty payload returned here then fails
            // the caller's comparison as well.
            ADD_FAILURE() << "no answer";
            return {};
        }
        const SimHeader header = ReadSimHeader(*answer);
        EXPECT_EQ(header.messageId, ReadSimHeader(request).messageId);
        EXPECT_EQ(header.reference, ReadSimHeader(request).reference);
        // The size field counts the payload without the header. Checking it here means that every
        // test that goes through Ask also proves that the answer is neither cut nor followed by
        // stray bytes.
        EXPECT_EQ(static_cast<size_t>(header.payloadSize) + kSimHeaderSize, answer->size());
        return Bytes(answer->begin() + kSimHeaderSize, answer->end());
    }

    // With their zeros the two texts take 4 and 3 bytes, 7 together, so neither the unaligned
    // second length field nor the final padding can be overlooked in the device info.
    SimulatedTracker m_tracker{SimTrackerIdentity{.serialNumber = "ab1", .name = "Nm"}};
    RecordingSink m_sink;
};

TEST_F(SimTrackerTest, DeviceInfoPutsTheSensorSizeAndBothTextsWhereTheHostReadsThem)
{
    // Offsets count from the start of the payload. Four fields take 32 bytes, the serial number
    // runs to 36, the name's length field to 44, the name to 47, and one zero makes it 48. Only
    // the end is padded, so the name's length field is not aligned to 8.
    const Bytes expected{
        0,    0,    0,   0, 0, 0, 0, 0, // status
        0x20, 0x0f, 0,   0, 0, 0, 0, 0, // sensor width 3872
        0x90, 0x08, 0,   0, 0, 0, 0, 0, // sensor height 2192
        4,    0,    0,   0, 0, 0, 0, 0, // serial number length with its zero
        'a',  'b',  '1', 0,             // serial number at +32
        3,    0,    0,   0, 0, 0, 0, 0, // name length at +32 + 4
        'N',  'm',  0,                  // name at +40 + 4
        0,                              // padding to a multiple of 8
    };
    EXPECT_EQ(Ask(Request(SimId::DeviceInfo, {}, 0x77)), expected);
}

TEST_F(SimTrackerTest, DeviceInfoItemsCarryTheCameraStateAndTheFirmwareVersion)
{
    const Bytes payload = Ask(Request(SimId::DeviceInfoItems, {}));
    const SimReader in(payload);
    // Four items: the camera state and three texts. They begin at +32, right behind this count.
    ASSERT_EQ(in.U64(24), 4u);
    // First item: camera state, kind 1, its value in the upper half of the field at item +16.
    const Bytes stateItem{0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(payload.begin() + 32, payload.begin() + 56), stateItem);
    // The rest: texts at item +48; the model's item holds the version d, c, b, a from item +16 on.
    size_t at = 56;
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(payload.at(at), i) << "sub-kind";
        EXPECT_EQ(payload.at(at + 4), 0) << "kind";
        // Reading one byte of the length is enough while an item stays below 256 bytes. The length
        // leaves out the item's 16-byte head, and the text begins 32 bytes after that head, hence
        // length - 32 here and the step of 16 + length below. The state item obeys the same rule:
        // 16 + 8 = 24 bytes, from 32 to 56.
        const size_t length = payload.at(at + 8);
        texts.push_back(in.Text(at + 48, length - 32));
        if (i == 2)
        {
            // Four 16-bit parts, last part first: 40, 1, 7, 2 is version 2.7.1.40.
            const Bytes version{40, 0, 1, 0, 7, 0, 2, 0};
            EXPECT_EQ(Bytes(payload.begin() + static_cast<long>(at) + 16, payload.begin() + static_cast<long>(at) + 24),
                      version);
        }
        at += 16 + length;
    }
    // The walk must end exactly at the end of the payload; a wrong length in one item, or bytes
    // after the last, would show here.
    EXPECT_EQ(at, payload.size());
    EXPECT_EQ(texts, (std::vector<std::string>{"ab1", "Nm", "Simulated Sensor"}));
}

TEST_F(SimTrackerTest, AppliedParametersAreKeptMergedAndReportedBack)
{
    // Two pairs, "a" = "b" and "cd" = "": 8 text bytes.
    const Bytes apply =
        BuildSimMessage(SimId::ApplyParameters, Concat({Le64(2), Le64(8), {'a', 0, 'b', 0, 'c', 'd', 0, 0}}));
    // An empty value is a lone zero byte, so the texts take 2 + 2 + 3 + 1 = 8 bytes and need no
    // padding.
    EXPECT_EQ(Ask(apply), Le64(0));
    EXPECT_EQ(m_tracker.LastAppliedParameters(), (std::map<std::string, std::string>{{"a", "b"}, {"cd", ""}}));

    m_tracker.SetDefaultParameters({{"z", "1"}});
    EXPECT_EQ(Ask(apply), Le64(0));
    // The applied pairs and the default one come back as one set, in order of name. Their texts
    // take 8 + 4 = 12 bytes, and the size field gives the padded 16, not 12.
    const Bytes expected =
        Concat({Le64(0), Le64(3), Le64(16), {'a', 0, 'b', 0, 'c', 'd', 0, 0, 'z', 0, '1', 0, 0, 0, 0, 0}});
    EXPECT_EQ(Ask(Request(SimId::GetParameters, {})), expected);

    // Known names are the parameters' keys and the extra ones; the name travels with its length.
    m_tracker.SetKnownSettings({"Extra"});
    // Asks about one name and returns the status. The length counts the terminating zero, so "cd"
    // is sent as 3 and followed by 8 bytes, of which the last six are zeros.
    const auto supported = [&](std::string_view name)
    {
        Bytes payload = Le64(name.size() + 1);
        SimWriter out(payload);
        out.Text(name);
        out.PadTo8();
        return SimReader(Ask(BuildSimMessage(SimId::IsSettingSupported, payload))).Low32(0);
    };
    EXPECT_EQ(supported("cd"), SimStatus::Ok);
    EXPECT_EQ(supported("Extra"), SimStatus::Ok);
    EXPECT_EQ(supported("Other"), SimStatus::UnknownSetting);

    // A count that the text bytes do not hold (padding reads as empty texts, but not four pairs) is refused.
    const Bytes overlong =
        BuildSimMessage(SimId::ApplyParameters, Concat({Le64(4), Le64(8), {'q', 0, 'r', 0, 0, 0, 0, 0}}));
    // The 8 bytes read as "q", "r" and four empty texts, which makes three pairs where the count
    // claims four. The request is refused as a whole: not even the complete first pair may reach
    // the parameters, which the next line checks.
    EXPECT_EQ(Ask(overlong), Le64(SimStatus::BadRequest));
    EXPECT_FALSE(m_tracker.Parameters().contains("q"));
}

TEST_F(SimTrackerTest, RequestsAreKeptAsTheyArrived)
{
    EXPECT_EQ(Ask(Request(SimId::SetIndicator, {2, 3, 0xff00ff})), Le64(0));
    EXPECT_EQ(Ask(Request(SimId::GetIndicator, {2})), Concat({Le64(0), Le64(3), Le64(0xff00ff)}));
    EXPECT_EQ(m_tracker.Indicator(2), (SimIndicator{3, 0xff00ff}));

    EXPECT_EQ(Ask(Request(SimId::SetRegister1, {0x3012, 77})), Le64(0));
    EXPECT_EQ(Ask(Request(SimId::GetRegister1, {0x3012})), Concat({Le64(0), Le64(77)}));
    // The same address was written in the other space just before. An address nobody wrote answers
    // with a single zero field, without the value field that follows the status of a written one.
    EXPECT_EQ(Ask(Request(SimId::GetRegister0, {0x3012})), Le64(0)) << "register spaces are apart";

    EXPECT_EQ(Ask(Request(SimId::FunctionIds, {3, 7, 0, 12})), Le64(0));
    // The leading 3 is the count and is not kept. The 0 among the ids is an ordinary entry and
    // does not end the list.
    EXPECT_EQ(m_tracker.FunctionIds(), (std::vector<uint32_t>{7, 0, 12}));

    // Calibration upload: four biases, the padded size, then the bytes.
    Bytes upload;
    SimWriter out(upload);
    // These values are exact in binary, so the kept biases can be compared with == and need no
    // tolerance.
    for (double bias : {0.5, -0.5, 1.5, -1.5})
        out.F64(bias);
    out.U64(8);
    out.Bytes(Bytes{1, 2, 3, 0, 0, 0, 0, 0});
    EXPECT_EQ(Ask(BuildSimMessage(SimId::SendCalibration, upload)), Le64(0));
    const auto kept = m_tracker.LastCalibrationUpload();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bias, (std::array<double, 4>{0.5, -0.5, 1.5, -1.5}));
    // The upload states only the padded size, so the tracker cannot tell the five filling zeros
    // from data and keeps all 8 bytes.
    EXPECT_EQ(kept->bytes, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));

    // Sharpness mode: 0, mode, count, list size, list offset 40, then the rectangles.
    EXPECT_EQ(Ask(Request(SimId::SharpnessMode, {0, 2, 1, 32, 40, 1, 2, 3, 4})), Le64(0));
    // The offset 40 is the five head fields of 8 bytes; the list size 32 is one rectangle of four
    // fields. The leading 0 and the list's measures are not part of what is kept.
    EXPECT_EQ(m_tracker.SharpnessMode().first, 2);
    EXPECT_EQ(m_tracker.SharpnessMode().second, (std::vector<std::array<int64_t, 4>>{{1, 2, 3, 4}}));

    // Static image: its pixels begin where the offset field says.
    EXPECT_EQ(Ask(Request(SimId::ShowStaticImage, {2, 1, 0, 0, 9, 2, 56, 0xbbaa})), Le64(1));
    ASSERT_TRUE(m_tracker.StaticImage());
    // Seven head fields put the pixels at 56. The last field brings 8 bytes, but the picture is 2
    // by 1 with a stated size of 2, so only aa and bb are kept.
    EXPECT_EQ(m_tracker.StaticImage()->pixels, (Bytes{0xaa, 0xbb}));

    EXPECT_EQ(Ask(Request(SimId::HostAddresses, {0x0102})), Le64(0));
    EXPECT_EQ(m_tracker.HostAddressBytes(), Le64(0x0102));
    // An id the tracker does not know still gets an answer, with a status that says so. Silence is
    // kept for SimId::NoReply and for reply rules that ask for it.
    EXPECT_EQ(Ask(Request(0x4242, {})), Le64(SimStatus::UnknownMessage));
    EXPECT_EQ(m_tracker.MessageCount(SimId::SetIndicator), 1u);
    // The message is kept whole, header included, so it equals the request as it was built.
    EXPECT_EQ(m_tracker.LastMessage(SimId::GetRegister1), Request(SimId::GetRegister1, {0x3012}));
}

TEST_F(SimTrackerTest, LinkTestIsEchoedWholeOrAnsweredWithThePattern)
{
    // 62 letters and a zero are 63 bytes, no multiple of 8, so an answer filled up to whole fields
    // would not compare equal.
    Bytes pattern(62, 'Q');
    pattern.push_back(0);
    const Bytes request = BuildSimMessage(SimId::LinkTestProbe, pattern, 5);
    EXPECT_EQ(m_tracker.Answer(request), request);
    m_tracker.SetLinkTestEcho(false);
    // This answer has no header, which is why the test calls Answer itself: Ask would take the
    // first bytes of the pattern for one.
    EXPECT_EQ(m_tracker.Answer(request), pattern) << "the pattern alone";
    EXPECT_EQ(m_tracker.Answer(Request(SimId::NoReply, {})), std::nullopt);
}

TEST_F(SimTrackerTest, ReplyRulesRefuseDropCutOrReplaceAnswers)
{
    struct Case
    {
        const char* what;
        SimReplyRule rule;
        std::optional<Bytes> answerPayload; // nothing: no answer at all
        // Whether the tracker still carries out the request. Refusing and dropping prevent it;
        // cutting or replacing changes only what the host gets to read.
        bool takesEffect;
    };
    // Each rule sets one member and leaves the others at their defaults, so a case shows the
    // effect of that member alone.
    SimReplyRule refuse, drop, cut, replace;
    refuse.status = 7;
    drop.noReply = true;
    cut.keepPayloadBytes = 4;
    replace.payload = Le64(9);
    const Case cases[] = {
        {"refused", refuse, Le64(7), false},
        {"dropped", drop, std::nullopt, false},
        {"cut", cut, Bytes{0, 0, 0, 0}, true},
        {"replaced", replace, Le64(9), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new rule takes the place of the one the previous case set for this id. It has to
        // outlast the attach on the next line, which clears the tracker's state but not its rules.
        m_tracker.SetReplyRule(SimId::SetIndicator, c.rule);
        // Without this the indicator set in the cut case would still be there in the replaced
        // case, and the last check of the loop would prove nothing.
        m_tracker.OnAttach(m_sink); // forgets the indicators
        const std::optional<Bytes> answer = m_tracker.Answer(Request(SimId::SetIndicator, {1, 1, 1}));
        ASSERT_EQ(answer.has_value(), c.answerPayload.has_value());
        if (answer)
        {
            EXPECT_EQ(Bytes(answer->begin() + kSimHeaderSize, answer->end()), *c.answerPayload);
        }
        EXPECT_EQ(m_tracker.Indicator(1).has_value(), c.takesEffect);
    }
    // A refused answer is full size, so that the host reads the status and not a short reply; for the static
    // image, whose first field tells success by not being 0, a refusal is a zero.
    m_tracker.Refuse(SimId::CalibrationScoring, 5);
    // The refusal has the layout of a good answer, the status and three scores, with the scores as
    // zeros: 32 bytes.
    EXPECT_EQ(Ask(Request(SimId::CalibrationScoring, {1, 0})), Concat({Le64(5), Le64(0), Le64(0), Le64(0)}));
    m_tracker.Refuse(SimId::ShowStaticImage, 5);
    EXPECT_EQ(Ask(Request(SimId::ShowStaticImage, {})), Le64(0));
    m_tracker.ClearReplyRules();
    EXPECT_EQ(Ask(Request(SimId::SetIndicator, {1, 1, 1})), Le64(0));
}

TEST_F(SimTrackerTest, CalibrationRunsFromInitialiseToFinalise)
{
    m_tracker.SetCalibrationTargets({{4, 25.0, 75.0, SimTargetStatus::Collected, {0.25, 0.5, 0.75}}});
    m_tracker.SetCalibrationResult({1, 2, 3, 4, 5});
    // Calibration requests count only after CalibrationInitialise. The targets and the result set
    // above do not start a calibration by themselves.
    EXPECT_EQ(Ask(Request(SimId::CalibrateTarget, {4, 10})), Le64(SimStatus::NotCalibrating));

    EXPECT_EQ(Ask(Request(SimId::CalibrationInitialise, {static_cast<uint64_t>(-3)})), Le64(0));
    EXPECT_EQ(m_tracker.LastInitialiseValue(), -3);
    // The answer is the status, the number of targets, then three fields for each: its number and
    // two doubles. The status and the scores given to SetCalibrationTargets are not in it; they
    // have requests of their own.
    Bytes targets;
    SimWriter out(targets);
    out.U64(0);
    out.U64(1);
    out.U64(4);
    out.F64(25.0);
    out.F64(75.0);
    EXPECT_EQ(Ask(Request(SimId::CalibrationTargets, {})), targets);
    EXPECT_EQ(Ask(Request(SimId::Finalise, {})), Concat({Le64(SimStatus::NoCalibrationData), Le64(0)}))
        << "nothing collected yet";

    EXPECT_EQ(Ask(Request(SimId::CalibrateTarget, {9, 10})), Le64(SimStatus::UnknownTarget));
    EXPECT_EQ(Ask(Request(SimId::CalibrateTarget, {4, 10})), Le64(0));
    // The calibrate-done message is not part of the answer but comes through the sink; false asks
    // for data messages, true for images. Waiting for it first matters, because the target counts
    // as Collecting until then and the status request below expects Collected.
    const std::vector<Bytes> data = m_sink.WaitFor(false, 1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0], Concat({Le64(0), Le64(SimId::CalibrationDone), Le64(8), Le64(4)}));
    EXPECT_EQ(Ask(Request(SimId::CalibrationStatus, {4})), Concat({Le64(0), Le64(SimTargetStatus::Collected)}));
    Bytes scores = Le64(0);
    for (double score : {0.25, 0.5, 0.75})
        SimWriter(scores).F64(score);
    EXPECT_EQ(Ask(Request(SimId::CalibrationScoring, {4, 1})), scores);

    m_tracker.SetFocusedTarget(4);
    EXPECT_EQ(Ask(Request(SimId::DetectFocusedTarget, {2, 6, 4, static_cast<uint64_t>(-1)})),
              Concat({Le64(0), Le64(4)}));
    // The leading 2 is the length of the list and is not kept. The 6 becomes the first member, and
    // 4 and -1 the list, with the sign restored from the 64-bit field.
    EXPECT_EQ(m_tracker.LastFocusRequest(), (std::pair<int64_t, std::vector<int64_t>>{6, {4, -1}}));

    // The bytes follow their count, zero-padded to a multiple of 8.
    EXPECT_EQ(Ask(Request(SimId::FinaliseShort, {})), Concat({Le64(0), Le64(5), {1, 2, 3, 4, 5, 0, 0, 0}}));
    // Finalising ends the calibration, which is why the Finalise that follows is answered with
    // NotCalibrating, where the one before any target was collected got NoCalibrationData.
    EXPECT_FALSE(m_tracker.IsCalibrating());
    EXPECT_EQ(Ask(Request(SimId::Finalise, {})), Concat({Le64(SimStatus::NotCalibrating), Le64(0)}));
}

TEST_F(SimTrackerTest, CalibrateDoneCanBeWithheld)
{
    // nullopt means that the message is not sent at all, so the target stays Collecting. Target 1
    // exists without a call of SetCalibrationTargets.
    m_tracker.SetCalibrationDoneDelay(std::nullopt);
    Ask(Request(SimId::CalibrationInitialise, {0}));
    EXPECT_EQ(Ask(Request(SimId::CalibrateTarget, {1, 10})), Le64(0));
    EXPECT_EQ(Ask(Request(SimId::CalibrationStatus, {1})), Concat({Le64(0), Le64(SimTargetStatus::Collecting)}));
    // The log line serves as a marker. Nothing can be waited for when a message must not come, but
    // messages arrive in order, so a calibrate-done sent earlier would be data[0] in its place.
    EXPECT_TRUE(m_tracker.EmitLogLine("after"));
    const std::vector<Bytes> data = m_sink.WaitFor(false, 1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(ReadSimHeader(data[0]).messageId, SimId::LogLine) << "no calibrate-done before it";
}

TEST(SimTrackerMessagesTest, TrackingRecordFieldsLieAtTheirOffsets)
{
    SimTrackingSample sample;
    sample.frameNumber = 0x01020304;
    sample.left.found = true;
    sample.left.gazeY = 12.5;
    sample.right.trackerFlag = true;
    sample.right.found = false;
    sample.weightedPresent = true;
    sample.imageScale = 0.5;
    sample.geometryWord = 1;
    const Bytes message = BuildSimTrackingRecord(sample);
    ASSERT_EQ(message.size(), 24u + 288u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 24), Concat({Le64(0), Le64(0x20002), Le64(288)}));
    // Skipping the 24 header bytes makes the offsets below payload offsets. The span owns nothing,
    // so the message has to stay in a variable while it is read.
    const SimReader in{std::span(message).subspan(24)};
    EXPECT_EQ(in.U64(0), 0x01020304u);
    EXPECT_EQ(in.U64(48), 1u) << "left found";
    EXPECT_EQ(in.F64(120), 12.5) << "left gaze y";
    EXPECT_EQ(in.U64(128), 1u) << "right tracker flag";
    // The two eyes have the same layout 88 bytes apart: found lies at 48 for the left and at 136
    // for the right.
    EXPECT_EQ(in.U64(136), 0u) << "right found";
    EXPECT_EQ(in.U64(216), 1u) << "weighted gaze present";
    EXPECT_EQ(in.F64(264), 60.0) << "frame distance";
    EXPECT_EQ(in.F64(272), 0.5) << "image scale";
    EXPECT_EQ(in.U64(280), 1u) << "geometry word";
    // The short record ends at 280, just before the geometry word. The size is a plain byte count:
    // 279 cuts the image scale one byte short and is still built as asked.
    EXPECT_EQ(BuildSimTrackingRecord(sample, kSimTrackingPayloadShort).size(), 24u + 280u);
    EXPECT_EQ(BuildSimTrackingRecord(sample, 279).size(), 24u + 279u);
}

TEST(SimTrackerMessagesTest, ImageHeadDetailsAndPixelsLieWhereTheOffsetsSay)
{
    SimImageSample sample;
    sample.imageNumber = 9;
    sample.width = 4;
    sample.height = 2;
    sample.right.state = 2;
    SimDetailRecord detail{};
    // The record has 17 fields, 136 bytes, so index 16 is the last, at 16 * 8 = 128.
    detail[16] = 0xdd;
    sample.details = {detail};
    const Bytes pixels = MakeSimPixels(4, 2, 1);
    const Bytes message = BuildSimImage(sample, pixels);
    const SimReader in{std::span(message).subspan(24)};
    ASSERT_EQ(message.size(), 24u + 176u + 136u + 8u);
    EXPECT_EQ(in.U64(128), 8u) << "pixel count";
    EXPECT_EQ(in.U64(SimImageField::PixelOffset), 176u + 136u) << "pixel offset";
    EXPECT_EQ(in.U64(144), 1u);
    EXPECT_EQ(in.U64(152), 2u);
    EXPECT_EQ(in.U64(160), 136u) << "detail block size";
    EXPECT_EQ(in.U64(168), 176u) << "detail block offset";
    EXPECT_EQ(in.U64(176 + 128), 0xddu) << "last field of the detail record";
    EXPECT_EQ(Bytes(message.end() - 8, message.end()), pixels);
    // This offset counts from the start of the message and the field at +136 from the start of the
    // payload, so the two differ by the 24 header bytes.
    EXPECT_EQ(SimImagePixelOffset(sample), 24u + 312u);
    // The pixels go from the pixel offset on: (offset / 8) - (detail size / 8) = 22 head fields.
    EXPECT_EQ(in.U64(136) / 8 - in.U64(160) / 8, 22u);

    Bytes renumbered = message;
    SetSimImageNumber(renumbered, 10);
    EXPECT_EQ(SimReader(renumbered).U64(24), 10u);

    // A head of 10 fields puts the pixels at +80, the count and offset still at +128 and +136.
    sample.headFields = 10;
    sample.details.clear();
    // With an 80-byte head the count and the offset fall inside the pixels, on their bytes 48 to
    // 63, and take the place of what was there. The block must be long enough to reach them, which
    // the 8 pixels used above are not; its first and last bytes stay untouched.
    const Bytes big(200, 0x5a);
    const Bytes shortHead = BuildSimImage(sample, big);
    const SimReader shortIn{std::span(shortHead).subspan(24)};
    EXPECT_EQ(shortHead.size(), 24u + 80u + 200u);
    EXPECT_EQ(shortIn.U64(128), 200u);
    EXPECT_EQ(shortIn.U64(136), 80u);
    EXPECT_EQ(shortHead[24 + 80], 0x5a);
    EXPECT_EQ(shortHead.back(), 0x5a);
}

TEST(SimTrackerMessagesTest, MetricsAndSharpnessLayOutTheirBlocks)
{
    SimMetricsSample metrics;
    metrics.fields[0] = 1;
    metrics.fields[3] = 2;
    metrics.fields[4] = 2;
    metrics.scale = 0.25;
    metrics.subRecords.resize(2);
    metrics.subRecords[1][0] = 0x77;
    metrics.data = {1, 2, 3, 4};
    const Bytes m = BuildSimMetrics(metrics);
    const SimReader in{std::span(m).subspan(24)};
    EXPECT_EQ(in.U64(24), 2u);
    // The head takes 232 bytes, then two sub-records of six fields, 48 bytes each, so the data
    // begins at 328. The second sub-record's first field therefore lies at 232 + 48.
    EXPECT_EQ(in.U64(192), 232u + 96u) << "data offset";
    EXPECT_EQ(in.U64(200), 2u) << "sub-record count";
    EXPECT_EQ(in.U64(208), 96u) << "sub-record block size";
    EXPECT_EQ(in.U64(216), 232u) << "sub-record block offset";
    EXPECT_EQ(in.F64(224), 0.25);
    EXPECT_EQ(m.at(24 + 232 + 48), 0x77);
    EXPECT_EQ(Bytes(m.end() - 4, m.end()), (Bytes{1, 2, 3, 4}));

    SimSharpnessRecord record;
    record.fields = {1, 2, 3, 4, 5};
    record.value = 2.5;
    record.values = {1.5f, 2.5f, 3.5f};
    const Bytes s = BuildSimSharpness(0xabc, std::span(&record, 1));
    const SimReader sin{std::span(s).subspan(24)};
    EXPECT_EQ(sin.U64(16), 0xabcu);
    EXPECT_EQ(sin.U64(24), 1u);
    EXPECT_EQ(sin.U64(32), 80u) << "stride: 64 head bytes and 12 float bytes, rounded up";
    EXPECT_EQ(sin.U64(40), 48u);
    EXPECT_EQ(sin.U64(48 + 32), 5u);
    EXPECT_EQ(sin.F64(48 + 40), 2.5);
    EXPECT_EQ(sin.U64(48 + 48), 3u);
    // The floats' offset counts from the start of their record, not of the payload: the first one
    // lies at 48 + 64.
    EXPECT_EQ(sin.U64(48 + 56), 64u);
    EXPECT_EQ(Bytes(s.begin() + 24 + 48 + 64, s.begin() + 24 + 48 + 68), (Bytes{0, 0, 0xc0, 0x3f})) << "1.5f";
    EXPECT_EQ(s.size(), 24u + 48u + 80u);

    // The text length 3 includes the zero, while the payload size 16 is the length field and the
    // text padded to 8.
    EXPECT_EQ(BuildSimLogLine("hi"), Concat({Le64(0), Le64(0x20001), Le64(16), Le64(3), {'h', 'i', 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(BuildSimDormexReport(11), Concat({Le64(0), Le64(0x20006), Le64(8), Le64(11)}));
}

TEST(SimTrackerStreamTest, StreamRunsBetweenStartAndStopWithCountingFrameNumbers)
{
    // Declared before the tracker and so destroyed after it; the tracker has no moment in which
    // its sink is gone.
    RecordingSink sink;
    SimulatedTracker tracker;
    tracker.SetStream({.recordsPerSecond = 500.0, .imagesPerSecond = 100.0, .automatic = true});
    SimImageSample image;
    image.width = 8;
    image.height = 4;
    tracker.SetImageSample(image);
    tracker.OnAttach(sink);
    tracker.OnStreamStart(); // the start control packet of WinUSB only opens the connection
    EXPECT_FALSE(tracker.IsStreaming());

    ASSERT_TRUE(tracker.Answer(Request(SimId::StartStreaming, {})));
    // Records and images are waited for separately, so their order among each other does not
    // matter. At least so many must arrive; the stream goes on meanwhile and may deliver more.
    const std::vector<Bytes> records = sink.WaitFor(false, 3);
    const std::vector<Bytes> images = sink.WaitFor(true, 2);
    ASSERT_GE(records.size(), 3u);
    ASSERT_GE(images.size(), 2u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(SimReader(records[i]).U64(24), i + 1) << "frame number";
    EXPECT_EQ(SimReader(images[1]).U64(24), 2u) << "image number";
    // The sample has no details, so the 8 * 4 = 32 pixels follow the 176-byte head directly.
    EXPECT_EQ(images[1].size(), 24u + 176u + 32u);

    ASSERT_TRUE(tracker.Answer(Request(SimId::StopStreaming, {})));
    EXPECT_FALSE(tracker.IsStreaming());
    tracker.OnDetach();
    EXPECT_FALSE(tracker.EmitTrackingRecord()) << "nothing goes out once detached";
}

TEST(SimTrackerStreamTest, DriverStartRequestStartsAKernelTrackerAndPowerOnForgets)
{
    RecordingSink sink;
    // In this mode the stream request alone starts the stream, without a StartStreaming message;
    // the default tracker of the test above ignores it.
    SimulatedTracker tracker({}, SimStreamStart::ByStreamRequest);
    tracker.SetStream({.recordsPerSecond = 0.0, .imagesPerSecond = 0.0, .automatic = false});
    tracker.OnAttach(sink);
    tracker.Answer(Request(SimId::SetIndicator, {1, 2, 3}));
    tracker.OnStreamStart();
    EXPECT_TRUE(tracker.IsStreaming());
    tracker.OnDriverNotice(SimDriverNotice::CalibrationStart);

    // Detaching and attaching again stands for a power cycle. It clears the tracker's own state,
    // the stream and the indicators, but not what the test reads afterwards, the message counts
    // and driver notices.
    tracker.OnDetach();
    tracker.OnAttach(sink);
    EXPECT_FALSE(tracker.IsStreaming());
    EXPECT_FALSE(tracker.Indicator(1)) << "a tracker forgets when it loses power";
    EXPECT_EQ(tracker.MessageCount(SimId::SetIndicator), 1u) << "the test's record of what arrived stays";
    EXPECT_EQ(tracker.DriverNotices(), std::vector<SimDriverNotice>{SimDriverNotice::CalibrationStart});
    tracker.OnDetach();
}
} // namespace
} // namespace VDNB2::sim
