// The calibration procedure through the public interface, against simulated trackers on the simulated bus: a
// whole calibration with save, bias and re-apply on both transports, the steps' checks of the running
// calibration, the tracker's refusals and replies that are short or do not come.
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"
#include "support/sim/SimulatedTracker.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;
namespace SimId = sim::SimId;
using sim::SimStatus::BadRequest;

// Used both as a calibration id and as a device id that nothing in these tests has.
constexpr NBCalibrationId kUnregistered = 0x7FFFFF00;
// Milliseconds given to a collecting step. Short, since a whole calibration waits for three such
// steps.
constexpr int32_t kStepMs = 50;

// The ids 7 to 9 differ from the positions 0 to 2, so confusing an id with an index shows. The
// status and scores of the first entry are what the tracker reports once the target is collected;
// before that it answers NotCollected. The scores are binary fractions, exact in float and double,
// so they can be compared for equality.
const std::vector<sim::SimCalibrationTarget> kTargets = {
    {7, 10.0, 20.0, sim::SimTargetStatus::Collected, {0.5, 0.25, 0.125}},
    {8, 90.0, 20.0},
    {9, 50.0, 80.0},
};
// Eleven bytes, so the upload has to be padded to 16, and a zero in fourth place, so code that
// treated the bytes as a C string would lose the rest.
const std::vector<uint8_t> kResult = {'c', 'a', 'l', 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

/// Reply rules of the simulated tracker.
sim::SimReplyRule Refusal(uint32_t status)
{
    sim::SimReplyRule rule;
    rule.status = status;
    return rule;
}
sim::SimReplyRule PayloadCutTo(std::size_t bytes)
{
    sim::SimReplyRule rule;
    rule.keepPayloadBytes = bytes;
    return rule;
}
sim::SimReplyRule PayloadOf(std::vector<uint8_t> bytes)
{
    sim::SimReplyRule rule;
    rule.payload = std::move(bytes);
    return rule;
}

/// A tracker on the bus, enumerated and (when asked) started as a device; stopped and taken off when it goes.
class TrackerDevice
{
public:
    TrackerDevice(sim::SimTransport transport, bool start = true)
    {
        // Shared by the whole process, so no two trackers are plugged with the same number; the
        // first gets 401.
        static std::atomic<uint32_t> s_next{400};
        Folders();
        InstallSimUsbStandIns();
        m_plugged = PlugTracker(transport, ++s_next);
        m_plugged.tracker->SetCalibrationTargets(kTargets);
        m_plugged.tracker->SetCalibrationResult(kResult);
        sim::SimStreamSettings stream;
        // Twenty records a second and no images: enough for the device to stream, with little
        // traffic beside the calibration messages.
        stream.recordsPerSecond = 20.0;
        stream.imagesPerSecond = 0.0;
        m_plugged.tracker->SetStream(stream);
        // An id of 0 means that no device came of the plug, so there is nothing to start.
        if (start && m_plugged.id != 0)
        {
            EXPECT_EQ(NBDevice_Start(m_plugged.id), NB_OK);
        }
    }
    ~TrackerDevice()
    {
        // The device is stopped while its tracker is still on the bus. The result is ignored
        // because a tracker made with start set to false may never have been started.
        NBDevice_Stop(m_plugged.id);
        sim::SimUsbBus::Instance().Remove(m_plugged.onBus);
    }
    // A copy would stop the same device and take the same tracker off the bus a second time.
    TrackerDevice(const TrackerDevice&) = delete;
    TrackerDevice& operator=(const TrackerDevice&) = delete;

    NBDeviceId Id() const { return m_plugged.id; }
    sim::SimulatedTracker& Sim() const { return *m_plugged.tracker; }
    sim::SimTracker& OnBus() const { return *m_plugged.onBus; }
    const std::string& Serial() const { return m_plugged.serial; }

private:
    PluggedTracker m_plugged;
};

NBCalibrationId NewCalibration()
{
    NBCalibrationId id = 0;
    EXPECT_EQ(NBCalibration_Create(0, &id), NB_OK);
    return id;
}

/// The bytes a calibration saves; empty when it has none.
std::string SavedBytes(NBCalibrationId id)
{
    TempFolder folder;
    const std::string path = folder.File("saved.cal");
    // Any failed save gives the empty text, not just that of a record without bytes, so an
    // expected "" shows that nothing was saved but not why.
    return NBCalibration_Save(path.c_str(), id) == NB_OK ? ReadFileBytes(path).value_or("<unreadable>") : "";
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

/// The bytes padded with zeros to a multiple of 8, as a calibration travels to the tracker.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes)
{
    // Rounds up: 11 bytes give (11 + 7) / 8 * 8 = 16, five of them zeros. A size that is already a
    // multiple of 8 stays as it is, and empty stays empty.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

/// Collects every target of the running calibration, waiting for each step's report.
void CollectAllTargets(NBCalibrationId id)
{
    // A fatal assertion returns from this helper alone; the calling test goes on, and its later
    // checks then fail as well.
    for (const sim::SimCalibrationTarget& target : kTargets)
        ASSERT_EQ(NBCalibration_Calibrate(id, target.id, kStepMs, true), NB_OK) << "target " << target.id;
}

class CalibrationOnTransport : public ::testing::TestWithParam<sim::SimTransport>
{
};

TEST_P(CalibrationOnTransport, AWholeCalibrationIsKeptSavedBiasedAndAppliedAgain)
{
    TrackerDevice device(GetParam());
    const NBCalibrationId id = NewCalibration();

    ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 3), NB_OK);
    EXPECT_EQ(device.Sim().LastInitialiseValue(), 3);
    EXPECT_TRUE(device.Sim().IsCalibrating());

    NBCalibrationTargetRecord targets[5];
    // Fills every byte with a pattern, so an entry the call did not touch still reads 0x5A5A5A5A.
    // With room for five and three targets, entry 3 is the first that must keep it.
    std::memset(targets, 0x5A, sizeof targets);
    int32_t count = 5;
    ASSERT_EQ(NBCalibration_GetTargets(id, &count, targets), NB_OK);
    ASSERT_EQ(count, 3);
    for (std::size_t i = 0; i < kTargets.size(); ++i)
    {
        EXPECT_EQ(targets[i].targetId, kTargets[i].id);
        EXPECT_EQ(targets[i].x, static_cast<float>(kTargets[i].x));
        EXPECT_EQ(targets[i].y, static_cast<float>(kTargets[i].y));
    }
    EXPECT_EQ(targets[3].targetId, 0x5A5A5A5A) << "nothing past the targets is written";

    int32_t status = -1;
    ASSERT_EQ(NBCalibration_GetStatus(id, 7, &status), NB_OK);
    EXPECT_EQ(status, static_cast<int32_t>(sim::SimTargetStatus::NotCollected));
    CollectAllTargets(id);
    ASSERT_EQ(NBCalibration_GetStatus(id, 7, &status), NB_OK);
    EXPECT_EQ(status, static_cast<int32_t>(sim::SimTargetStatus::Collected));

    NBCalibrationScoreRecord score{};
    ASSERT_EQ(NBCalibration_GetScoring(id, 7, 1, &score), NB_OK);
    EXPECT_EQ(score.value1, 0.5F);
    EXPECT_EQ(score.value2, 0.25F);
    EXPECT_EQ(score.value3, 0.125F);

    device.Sim().SetFocusedTarget(8);
    const int32_t values[] = {-4, 5, 6};
    int32_t focused = 0;
    ASSERT_EQ(NBCalibration_DetectFocusedTarget(id, values, 3, 2, &focused), NB_OK);
    EXPECT_EQ(focused, 8);
    // The values reach the tracker in order, with their signs, widened to 64 bits; the separate
    // argument 2 travels beside them.
    EXPECT_EQ(device.Sim().LastFocusRequest(), (std::pair<int64_t, std::vector<int64_t>>{2, {-4, 5, 6}}));

    ASSERT_EQ(NBCalibration_Finalize(id), NB_OK);
    EXPECT_FALSE(device.Sim().IsCalibrating());
    // The saved result has its own 11 bytes; the padding belongs to the upload and must not enter
    // the record.
    EXPECT_EQ(SavedBytes(id), AsText(kResult)) << "the record holds the tracker's bytes as they came";

    ASSERT_EQ(NBCalibration_AddBias(id, 0, 1.5F, -2.0F), NB_OK);
    ASSERT_EQ(NBCalibration_AddBias(id, 1, 0.25F, 4.0F), NB_OK);
    ASSERT_EQ(NBDevice_ApplyCalibration(device.Id(), id), NB_OK);
    std::optional<sim::SimCalibrationUpload> upload = device.Sim().LastCalibrationUpload();
    ASSERT_TRUE(upload);
    // The order is eye 0's pair, then eye 1's, each as it was given to NBCalibration_AddBias.
    EXPECT_EQ(upload->bias, (std::array<double, 4>{1.5, -2.0, 0.25, 4.0}));
    EXPECT_EQ(upload->paddedSize, 16U);
    EXPECT_EQ(upload->bytes, Padded(kResult));
    // The last calibration is read back from the device's cache file, which shows that applying
    // stored it on disk and under the device's serial number.
    NBCalibrationId last = 0;
    ASSERT_EQ(NBCalibration_Load(CacheFile(device.Serial() + ".cal").c_str(), &last), NB_OK);
    EXPECT_EQ(SavedBytes(last), AsText(kResult)) << "the applied calibration, without its bias, is the device's last";

    // This takes no calibration id: the bytes come from what was stored for the device. The stored
    // file has no bias, so four zeros are sent although the record still has its own.
    ASSERT_EQ(NBDevice_ApplyLastCalibration(device.Id()), NB_OK);
    upload = device.Sim().LastCalibrationUpload();
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bias, (std::array<double, 4>{})) << "the last calibration goes again without bias";
    EXPECT_EQ(upload->bytes, Padded(kResult));
    EXPECT_EQ(device.Sim().MessageCount(SimId::SendCalibration), 2U);

    float left = 0.0F;
    float right = 0.0F;
    ASSERT_EQ(NBDevice_CalibrateEyeRadius(device.Id(), 1.25F, &left, &right), NB_OK);
    EXPECT_EQ(device.Sim().LastEyeRadiusArgument(), 1.25);
    // Left and right differ, so outputs written the wrong way round would be noticed.
    EXPECT_EQ(left, 11.5F);
    EXPECT_EQ(right, 11.75F);

    if (GetParam() == sim::SimTransport::KernelDriver)
    {
        const std::vector<sim::SimDriverNotice> notices = device.Sim().DriverNotices();
        EXPECT_EQ(std::count(notices.begin(), notices.end(), sim::SimDriverNotice::CalibrationStart), 1)
            << "the driver hears of the calibration before the tracker does";
    }
}

TEST_P(CalibrationOnTransport, CancelEndsTheCalibrationWithoutAResult)
{
    TrackerDevice device(GetParam());
    const NBCalibrationId id = NewCalibration();
    ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 0), NB_OK);
    ASSERT_EQ(NBCalibration_Calibrate(id, 7, kStepMs, true), NB_OK);

    // Notices of the start and of the collecting step may already be in the list, so the cancel is
    // judged by how much the list grows.
    const std::size_t noticesBefore = device.Sim().DriverNotices().size();
    EXPECT_EQ(NBCalibration_Cancel(id), NB_OK);
    EXPECT_FALSE(device.Sim().IsCalibrating());
    // Taken before the refused calls below, so that nothing they might add can hide the notice of
    // the cancel.
    const std::vector<sim::SimDriverNotice> notices = device.Sim().DriverNotices();
    EXPECT_EQ(SavedBytes(id), "") << "the record has no bytes";
    EXPECT_EQ(NBCalibration_Calibrate(id, 7, kStepMs, false), NB_ERROR_FAILED) << "the calibration has ended";
    EXPECT_EQ(NBCalibration_Cancel(id), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Finalize(id), NB_ERROR_FAILED);
    // The second cancel and the finalise were refused by the library itself; the tracker saw a
    // single cancel message.
    EXPECT_EQ(device.Sim().MessageCount(SimId::CancelCalibration), 1U);

    if (GetParam() == sim::SimTransport::KernelDriver)
    {
        // Fatal, because back() on an empty list would be undefined.
        ASSERT_EQ(notices.size(), noticesBefore + 1) << "the driver hears of the cancel before the tracker does";
        EXPECT_EQ(notices.back(), sim::SimDriverNotice::CancelOperation);
    }
}

TEST_P(CalibrationOnTransport, ARepluggedTrackerIsSentTheAppliedCalibrationAgain)
{
    TrackerDevice device(GetParam());
    // The file is gone from use once this block ends: the record holds the loaded bytes, and
    // applying works from the record.
    NBCalibrationId id = 0;
    {
        TempFolder folder;
        ASSERT_TRUE(WriteFileBytes(folder.File("c.cal"), AsText(kResult)));
        ASSERT_EQ(NBCalibration_Load(folder.File("c.cal").c_str(), &id), NB_OK);
    }
    ASSERT_EQ(NBCalibration_AddBias(id, 1, 0.5F, -0.5F), NB_OK);
    ASSERT_EQ(NBDevice_ApplyCalibration(device.Id(), id), NB_OK);

    device.OnBus().Unplug();
    // Replugged only once the library has seen the tracker go.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Starts as streaming so that the loop asks at least once.
    NBDeviceStatus status = NB_DEVICE_STATUS_STREAMING;
    // Polls without a pause, for at most 20 seconds. The assertion after the loop tells a loss
    // that was seen from a deadline that ran out. Replugging before the library noticed could pass
    // as if nothing had happened, and no second upload would follow.
    while (status == NB_DEVICE_STATUS_STREAMING && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(NBDevice_GetStatus(device.Id(), &status), NB_OK);
    ASSERT_NE(status, NB_DEVICE_STATUS_STREAMING);
    device.OnBus().Replug();

    // The first of the two messages came from NBDevice_ApplyCalibration above; the second is sent
    // by the library without any call from the test.
    ASSERT_TRUE(device.Sim().WaitForMessageCount(SimId::SendCalibration, 2, 20s));
    const std::optional<sim::SimCalibrationUpload> upload = device.Sim().LastCalibrationUpload();
    ASSERT_TRUE(upload);
    // Unlike NBDevice_ApplyLastCalibration, the upload after a replug keeps the bias. Eye 0 was
    // given none, so its pair is zero.
    EXPECT_EQ(upload->bias, (std::array<double, 4>{0.0, 0.0, 0.5, -0.5})) << "with the bias it was applied with";
    EXPECT_EQ(upload->bytes, Padded(kResult));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, CalibrationOnTransport, kBothTransports, TransportName);

TEST(CalibrationProcedure, StepsTakeOnlyTheRunningCalibrationAndAStartNeedsAStreamingTracker)
{
    TrackerDevice streaming(sim::SimTransport::WinUsb);
    TrackerDevice idle(sim::SimTransport::WinUsb, false);
    const NBCalibrationId running = NewCalibration();
    const NBCalibrationId other = NewCalibration();
    ASSERT_EQ(NBCalibration_Initialize(streaming.Id(), running, 0), NB_OK);

    EXPECT_EQ(NBCalibration_Initialize(idle.Id(), other, 0), NB_ERROR_NOT_STREAMING);
    // The start was refused before anything was sent to the idle tracker.
    EXPECT_EQ(idle.Sim().MessageCount(SimId::CalibrationInitialise), 0U);
    EXPECT_EQ(NBCalibration_Initialize(kUnregistered, other, 0), NB_ERROR_UNKNOWN_DEVICE);
    EXPECT_EQ(NBCalibration_Initialize(streaming.Id(), kUnregistered, 0), NB_ERROR_UNKNOWN_CALIBRATION);
    // The three refused starts above named another device or record; none of them may have
    // displaced the calibration that runs.
    EXPECT_EQ(NBCalibration_Calibrate(running, 7, kStepMs, true), NB_OK) << "the running calibration stayed";

    int32_t status = 0;
    NBCalibrationScoreRecord score{};
    int32_t focused = 0;
    EXPECT_EQ(NBCalibration_Calibrate(other, 7, kStepMs, false), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_GetStatus(other, 7, &status), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_GetScoring(other, 7, 0, &score), NB_ERROR_FAILED);
    // A null list is acceptable when its count is 0, so the failure here comes from the
    // calibration not running. With a count of 1 the same null is an invalid argument, as checked
    // below.
    EXPECT_EQ(NBCalibration_DetectFocusedTarget(other, nullptr, 0, 0, &focused), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Finalize(other), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Cancel(other), NB_ERROR_FAILED);
    EXPECT_EQ(NBCalibration_Calibrate(kUnregistered, 7, kStepMs, false), NB_ERROR_UNKNOWN_CALIBRATION);
    EXPECT_EQ(NBCalibration_Finalize(kUnregistered), NB_ERROR_UNKNOWN_CALIBRATION);

    NBCalibrationTargetRecord targets[3];
    int32_t count = 3;
    // Listing targets differs from the other steps: for a registered calibration that does not run
    // it succeeds with a count of 0. An unregistered one is still an error.
    EXPECT_EQ(NBCalibration_GetTargets(other, &count, targets), NB_OK) << "a calibration that does not run";
    EXPECT_EQ(count, 0);
    count = 3;
    EXPECT_EQ(NBCalibration_GetTargets(kUnregistered, &count, targets), NB_ERROR_UNKNOWN_CALIBRATION);

    const int32_t values[] = {1};
    EXPECT_EQ(NBCalibration_DetectFocusedTarget(running, values, 1, 0, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBCalibration_DetectFocusedTarget(running, nullptr, 1, 0, &focused), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBCalibration_DetectFocusedTarget(running, values, -1, 0, &focused), NB_ERROR_INVALID_ARGUMENT);
    // The array has a single value, so the count has to be refused before the values are read.
    EXPECT_EQ(NBCalibration_DetectFocusedTarget(running, values, 1'048'572, 0, &focused), NB_ERROR_INVALID_ARGUMENT)
        << "more values than one message holds";
    EXPECT_EQ(NBCalibration_GetScoring(running, 7, 0, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBCalibration_GetStatus(running, 7, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBCalibration_GetTargets(running, nullptr, targets), NB_ERROR_INVALID_ARGUMENT);
    count = -1;
    EXPECT_EQ(NBCalibration_GetTargets(running, &count, targets), NB_ERROR_INVALID_ARGUMENT);
    // With room for one target announced, a null array is an invalid argument; with a count of 0
    // it is accepted, as the next test shows.
    count = 1;
    EXPECT_EQ(NBCalibration_GetTargets(running, &count, nullptr), NB_ERROR_INVALID_ARGUMENT);
}

TEST(CalibrationProcedure, TargetsOfTheRunningCalibrationReportWhatTheTrackerAnswered)
{
    TrackerDevice device(sim::SimTransport::WinUsb);
    const NBCalibrationId id = NewCalibration();
    ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 0), NB_OK);

    NBCalibrationTargetRecord targets[3];
    std::memset(targets, 0x5A, sizeof targets);
    // Room for two where three are needed: the call writes no target, but sets the count to the
    // room required.
    int32_t count = 2;
    EXPECT_EQ(NBCalibration_GetTargets(id, &count, targets), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(targets[0].targetId, 0x5A5A5A5A) << "no target is written";
    // A count of 0 with no array is the way to ask how many targets there are; the code is the
    // same as for too small an array.
    count = 0;
    EXPECT_EQ(NBCalibration_GetTargets(id, &count, nullptr), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3);

    struct Case
    {
        const char* what;
        sim::SimReplyRule rule;
        NBErrorCode code;
    };
    // A refusal hands the tracker's own status to the caller, while a reply that is cut off or
    // missing becomes the general failure.
    const Case cases[] = {
        {"refused", Refusal(BadRequest), static_cast<NBErrorCode>(BadRequest)},
        {"too short for a count", PayloadCutTo(8), NB_ERROR_FAILED},
        {"no reply", sim::NoReply(), NB_ERROR_FAILED},
    };
    for (const Case& c : cases)
    {
        device.Sim().SetReplyRule(SimId::CalibrationTargets, c.rule);
        // Set again in every round, so that the 0 expected afterwards must come from this call and
        // not from the one before.
        count = 3;
        EXPECT_EQ(NBCalibration_GetTargets(id, &count, targets), c.code) << c.what;
        EXPECT_EQ(count, 0) << c.what;
    }
}

TEST(CalibrationProcedure, AFinaliseThatBringsNoCalibrationLeavesTheRecordAndEndsTheProcedure)
{
    TrackerDevice device(sim::SimTransport::WinUsb);
    TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder.File("old.cal"), "old"));

    // Status 0, a count of 12, and only 4 of those bytes.
    std::vector<uint8_t> shortOfBytes(16 + 4, 0);
    // The count is in the second group of eight bytes, lowest byte first. The status in the first
    // eight stays 0, so the missing bytes are the sole reason to fail.
    shortOfBytes[8] = 12;
    // A whole answer that carries the start's id (0x1000d) and a status of 0, so it reads as an accepted start.
    std::vector<uint8_t> anotherMessage(24 + 16, 0);
    // The id is stored lowest byte first: 0x0d at byte 8, 0 at byte 9 and 0x01 at byte 10 give
    // 0x1000d. The 16 at byte 16 matches the 16 bytes that follow the first 24, so length checks
    // alone would accept this answer; the id has to be compared with the request's.
    anotherMessage[8] = 0x0d;
    anotherMessage[10] = 0x01;
    anotherMessage[16] = 16;
    sim::SimReplyRule anotherMessageRule;
    anotherMessageRule.raw = anotherMessage;
    struct Case
    {
        const char* what;
        sim::SimReplyRule rule;
        bool collect;
        NBErrorCode code;
    };
    // The last case sets an empty rule and collects nothing, so the refusal comes from the
    // simulated tracker's own state, and its status is passed on.
    const Case cases[] = {
        {"the reply lacks the bytes it announces", PayloadOf(shortOfBytes), true, NB_ERROR_FAILED},
        {"too short for a count", PayloadCutTo(8), true, NB_ERROR_FAILED},
        {"the reply is another message's", anotherMessageRule, true, NB_ERROR_FAILED},
        {"refused: nothing collected", {}, false, static_cast<NBErrorCode>(sim::SimStatus::NoCalibrationData)},
    };
    for (const Case& c : cases)
    {
        // The id starts at 0 in every round, so each case gets a new record holding "old" and
        // cannot profit from what an earlier one left.
        NBCalibrationId id = 0;
        ASSERT_EQ(NBCalibration_Load(folder.File("old.cal").c_str(), &id), NB_OK);
        // Starting on a record that already has bytes is allowed, and they stay until a finalise
        // succeeds.
        ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 0), NB_OK);
        if (c.collect)
        {
            CollectAllTargets(id);
        }
        device.Sim().SetReplyRule(SimId::FinaliseShort, c.rule);
        EXPECT_EQ(NBCalibration_Finalize(id), c.code) << c.what;
        EXPECT_EQ(SavedBytes(id), "old") << c.what;
        // The collecting step fails although the finalise did too: a finalise ends the procedure
        // whatever its outcome.
        EXPECT_EQ(NBCalibration_Calibrate(id, 7, kStepMs, false), NB_ERROR_FAILED) << c.what;
        device.Sim().ClearReplyRules();
    }
    // A bad or refusing reply still counts as a reply. The older request is kept for silence,
    // which the next test covers.
    EXPECT_EQ(device.Sim().MessageCount(SimId::Finalise), 0U) << "every short request was answered";
}

TEST(CalibrationProcedure, AFinaliseWithoutAReplyIsAskedAgainInTheOlderForm)
{
    TrackerDevice device(sim::SimTransport::WinUsb);
    const NBCalibrationId id = NewCalibration();
    ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 0), NB_OK);
    CollectAllTargets(id);
    // The rule silences the short form alone; the older form is still answered, and its reply
    // brings the same result.
    device.Sim().SetReplyRule(SimId::FinaliseShort, sim::NoReply());

    EXPECT_EQ(NBCalibration_Finalize(id), NB_OK);
    EXPECT_EQ(device.Sim().MessageCount(SimId::FinaliseShort), 1U);
    EXPECT_EQ(device.Sim().MessageCount(SimId::Finalise), 1U);
    EXPECT_EQ(SavedBytes(id), AsText(kResult));
}

TEST(CalibrationProcedure, RefusalsGiveTheTrackersStatusOrTheGeneralFailure)
{
    TrackerDevice device(sim::SimTransport::WinUsb);
    const NBCalibrationId id = NewCalibration();
    NBCalibrationId loaded = 0;
    {
        TempFolder folder;
        ASSERT_TRUE(WriteFileBytes(folder.File("c.cal"), "bytes"));
        ASSERT_EQ(NBCalibration_Load(folder.File("c.cal").c_str(), &loaded), NB_OK);
    }
    const NBDeviceId tracker = device.Id();
    // Expected of the calls that ask the tracker for a value. Collecting, applying, cancelling and
    // starting give the general failure instead, whatever status the tracker refused with.
    constexpr NBErrorCode kPassedOn = static_cast<NBErrorCode>(BadRequest);
    struct Case
    {
        const char* what;
        uint64_t message;
        std::function<NBErrorCode()> call;
        NBErrorCode code;
    };
    // The calls below capture these by reference, so after the loop status and focused show
    // whether a refused call wrote to them.
    float radius = 0.0F;
    int32_t status = 0;
    NBCalibrationScoreRecord score{};
    int32_t focused = 0;
    const Case cases[] = {
        {"eye radius", SimId::CalibrateEyeRadius,
         [&] { return NBDevice_CalibrateEyeRadius(tracker, 1.0F, &radius, &radius); }, kPassedOn},
        {"status", SimId::CalibrationStatus, [&] { return NBCalibration_GetStatus(id, 7, &status); }, kPassedOn},
        {"scoring", SimId::CalibrationScoring, [&] { return NBCalibration_GetScoring(id, 7, 0, &score); }, kPassedOn},
        {"focused target", SimId::DetectFocusedTarget,
         [&] { return NBCalibration_DetectFocusedTarget(id, nullptr, 0, 0, &focused); }, kPassedOn},
        {"collect", SimId::CalibrateTarget, [&] { return NBCalibration_Calibrate(id, 7, kStepMs, false); },
         NB_ERROR_FAILED},
        {"apply", SimId::SendCalibration, [&] { return NBDevice_ApplyCalibration(tracker, loaded); }, NB_ERROR_FAILED},
        {"cancel", SimId::CancelCalibration, [&] { return NBCalibration_Cancel(id); }, NB_ERROR_FAILED},
        // Last: a refused start leaves the calibration running, so the steps above can still be asked.
        {"start", SimId::CalibrationInitialise, [&] { return NBCalibration_Initialize(tracker, id, 0); },
         NB_ERROR_FAILED},
    };
    ASSERT_EQ(NBCalibration_Initialize(tracker, id, 0), NB_OK);
    for (const Case& c : cases)
    {
        // Refuses one kind of message at a time and lifts that again after the call, so the steps
        // that follow meet a tracker that answers normally.
        device.Sim().Refuse(c.message, BadRequest);
        EXPECT_EQ(c.call(), c.code) << c.what;
        device.Sim().ClearReplyRules();
        if (c.message == SimId::CancelCalibration)
        {
            // The start case comes next and, like the collecting step after the loop, needs a
            // calibration that is running.
            ASSERT_EQ(NBCalibration_Initialize(tracker, id, 0), NB_OK) << "a refused cancel ends the calibration";
        }
    }
    EXPECT_EQ(status, 0) << "a refusal carries no target status";
    EXPECT_EQ(focused, 0);
    EXPECT_EQ(NBCalibration_Calibrate(id, 7, kStepMs, true), NB_OK) << "the refused start counts as running";
    // No other calibration was applied to this tracker, so a success here could only come from the
    // refused one having been stored.
    EXPECT_EQ(NBDevice_ApplyLastCalibration(tracker), NB_ERROR_FAILED) << "a refused calibration is not kept";
}

TEST(CalibrationProcedure, ABlockingStepWaitsForTheTrackersReportUpToItsDurationAndAlittleMore)
{
    TrackerDevice device(sim::SimTransport::WinUsb);
    const NBCalibrationId id = NewCalibration();
    ASSERT_EQ(NBCalibration_Initialize(device.Id(), id, 0), NB_OK);

    // No value means that the tracker accepts the step but never reports it done, so the blocking
    // call can end only by its own time limit.
    device.Sim().SetCalibrationDoneDelay(std::nullopt);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(NBCalibration_Calibrate(id, 8, 200, true), NB_ERROR_FAILED) << "no report came";
    // Just the lower bound is checked; it holds on a slow machine too.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(NBCalibration_Calibrate(id, 8, 200, false), NB_OK) << "without waiting, the request is all";

    device.Sim().SetCalibrationDoneDelay(30ms);
    // The report comes after 30 ms, well within the 2000 ms allowed. It also shows that the step
    // that timed out above did not end the calibration.
    EXPECT_EQ(NBCalibration_Calibrate(id, 9, 2000, true), NB_OK);
}
} // namespace
} // namespace VDNB2::test
