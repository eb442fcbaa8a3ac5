// The public functions with USB trackers on the simulated bus, on each transport: enumeration, start, frames,
// settings both ways, indicators, groups, unplugging, stopping while an exchange waits, the service functions
// through their addresses, a start whose clock synchronisation the tracker never answers, and reads and writes
// that never end.
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/ProcessResources.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"
#include "support/Waits.h"
#include "support/sim/SimulatedTracker.h"
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;
using sim::SimTransport;

/// Message ids as the tracker counts them.
constexpr uint64_t kApplyParameters = 0x10005;
constexpr uint64_t kGetParameters = 0x10004;
constexpr uint64_t kIsSettingSupported = 0x10006;
constexpr uint64_t kGetIndicator = 0x1000a;
constexpr uint64_t kSetIndicator = 0x10009;
constexpr uint64_t kSendCalibration = 0x1000b;
constexpr uint64_t kClockSync = 13;

/// Handles and system objects that the system makes and frees of its own accord while a test runs.
constexpr uint32_t kResourceSlack = 5;

// Each test of this suite runs once for every transport in kBothTransports; GetParam() tells which
// one where the expected results differ.
class TrackerExports : public TrackerBusTest
{
};

/// A call that a tracker which holds up its reads or writes must not hold up beyond `bound`.
struct BoundedCall
{
    const char* name;
    // Runs on behalf of EndsWithin and returns nothing, so a call whose result matters has to
    // check it inside the function itself.
    std::function<void()> call;
    std::chrono::seconds bound;
};

/// Makes each call in turn, expecting it to end within its bound; one that does not is ended by `unstick`.
void ExpectEachEndsWithin(const std::vector<BoundedCall>& calls, const std::function<void()>& unstick)
{
    // The order of the calls matters, because each one meets the state that the one before it
    // left, such as a start after a stop that had to give up on a stuck transfer. Once `unstick`
    // has lifted the hold, the remaining steps run without it, so the first failure reported is
    // the one to look at.
    for (const BoundedCall& step : calls)
    {
        // The time is printed for calls that pass as well, which shows how near they come to their
        // bound.
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(EndsWithin(step.bound, step.call, unstick)) << step.name;
        std::cout << step.name << " took "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
    }
}

void EnumerateAll()
{
    // Room for 64 devices; the count goes in as the capacity. The result is dropped, since the
    // callers want to know how long an enumeration takes and not what it finds.
    std::vector<NBDeviceId> ids(64);
    int32_t count = static_cast<int32_t>(ids.size());
    NBDevice_Enumerate(&count, ids.data());
}

TEST_P(TrackerExports, EnumerationDescribesTheTrackerAndStartingMakesItStream)
{
    const PluggedTracker t = Plug();
    NBDeviceInfoRecord info{};
    ASSERT_EQ(NBDevice_GetInfo(t.id, &info), NB_OK);
    EXPECT_STREQ(info.deviceName, "Simulated Tracker 2.7.1.40");
    EXPECT_EQ(info.sensorWidth, 3872U);
    EXPECT_EQ(info.sensorHeight, 2192U);
    // FindDevice enumerates once more. A device has to keep its id over repeated enumerations,
    // because callers hold on to that id.
    EXPECT_EQ(FindDevice(t.serial), t.id) << "enumerating again keeps the id";

    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBDeviceStatus status = 0;
    ASSERT_EQ(NBDevice_GetStatus(t.id, &status), NB_OK);
    EXPECT_EQ(status, NB_DEVICE_STATUS_STREAMING);
    // The status above is the library's own view; this asks the simulated tracker whether the
    // start really reached it.
    EXPECT_TRUE(t.tracker->WaitForStreaming(true, 5s));
    // The host's one Ethernet adapter, as the bus lists it, went to the tracker before it started.
    const std::vector<sim::SimNetworkAdapter> adapters = sim::SimUsbBus::Instance().NetworkAdapters();
    ASSERT_EQ(adapters.size(), 1U);
    std::vector<uint8_t> expected = adapters[0].physicalAddress;
    // The tracker holds the address in eight bytes. A physical address of six bytes is therefore
    // expected with two zero bytes after it.
    expected.resize(8, 0);
    EXPECT_EQ(t.tracker->HostAddressBytes(), expected);

    ASSERT_EQ(NBDevice_Stop(t.id), NB_OK);
    EXPECT_TRUE(t.tracker->WaitForStreaming(false, 5s));
}

TEST_P(TrackerExports, FramesCarryTheTrackersGazeAndItsImage)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    // Frames may arrive before the first image does, with image number 0. Waiting for another
    // number makes sure that the pixel checks below have an image to look at.
    ASSERT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord& f) { return f.imageNumber != 0; }));
    ASSERT_NE(frame.pixels, nullptr);
    EXPECT_EQ(frame.deviceId, t.id);
    EXPECT_EQ(frame.gaze.valid, 1);
    // The combined gaze (30, 70) differs from the left eye's own 25, so a mix-up of the two fields
    // would show.
    EXPECT_FLOAT_EQ(frame.gaze.x, 30.0F);
    EXPECT_FLOAT_EQ(frame.gaze.y, 70.0F);
    EXPECT_EQ(frame.leftEye.found, 1);
    EXPECT_FLOAT_EQ(frame.leftEye.gazeX, 25.0F);
    EXPECT_FLOAT_EQ(frame.leftEye.pupilX, 12.0F);
    EXPECT_EQ(frame.rightEye.found, 0);
    EXPECT_GT(frame.width, 0U);
    EXPECT_GT(frame.height, 0U);
    // The pixels hold what the frame says they hold.
    uint64_t sum = 0;
    // The width is widened before the multiplication, so the product is not formed in 32 bits.
    // Adding up every pixel also reads the whole area that width and height promise, and a sum of
    // 0 would mean an image that was never filled.
    for (std::size_t i = 0; i < std::size_t{frame.width} * frame.height; ++i)
        sum += frame.pixels[i];
    EXPECT_GT(sum, 0U) << frame.width << "x" << frame.height << " image " << frame.imageNumber;

    // The tracker's newest values travel, each in its own field, with the frames after them.
    ASSERT_TRUE(t.tracker->EmitValues(1.5, 2.5, 3.5));
    // Frames made before the new values may still be waiting, so frames are skipped until one
    // carries 1.5. The other two values are then read from that same frame, as all three have to
    // travel together.
    ASSERT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord& f) { return f.trackerValue1 == 1.5; }));
    EXPECT_EQ(frame.trackerValue2, 2.5);
    EXPECT_EQ(frame.trackerValue3, 3.5);
}

TEST_P(TrackerExports, SettingsGoToTheTrackerAndComeBackFromIt)
{
    const PluggedTracker t = Plug();
    // Two parameters that the tracker reports without having been sent them. The container
    // exported below holds one of the keys, DeviceBinning, and lacks the other.
    t.tracker->SetDefaultParameters({{"DeviceBinning", "2"}, {"TrackerOnly", "x"}});

    const NBSettingsId applied = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(applied, "DeviceGainValue", "42"), NB_OK);
    // A key that the library doesn't know has to reach the tracker unchanged instead of being
    // dropped or refused.
    ASSERT_EQ(NBSettings_SetValueString(applied, "NoTableKnowsThis", "yes"), NB_OK);
    ASSERT_EQ(NBDevice_ImportSettings(t.id, applied), NB_OK);
    const std::map<std::string, std::string> sent = t.tracker->LastAppliedParameters();
    EXPECT_EQ(sent.at("DeviceGainValue"), "42");
    EXPECT_EQ(sent.at("NoTableKnowsThis"), "yes");
    NBSettingsId last = 0;
    ASSERT_EQ(NBSettings_Load(CacheFile(t.serial + ".txt").c_str(), &last), NB_OK);
    EXPECT_EQ(ValueText(last, "DeviceGainValue"), "42");

    // Exporting fills only the keys that the container holds.
    const NBSettingsId exported = NewSettings();
    // Each key stands for one case of the export: 9 gives way to the tracker's default 2, 0 gives
    // way to the 42 imported above, and a key that the tracker doesn't report keeps its text.
    // TrackerOnly, reported but not held, must not be added.
    ASSERT_EQ(NBSettings_SetValueString(exported, "DeviceBinning", "9"), NB_OK);
    ASSERT_EQ(NBSettings_SetValueString(exported, "DeviceGainValue", "0"), NB_OK);
    ASSERT_EQ(NBSettings_SetValueString(exported, "NotReported", "kept"), NB_OK);
    ASSERT_EQ(NBDevice_ExportSettings(t.id, exported), NB_OK);
    EXPECT_EQ(ValueText(exported, "DeviceBinning"), "2");
    EXPECT_EQ(ValueText(exported, "DeviceGainValue"), "42");
    EXPECT_EQ(ValueText(exported, "NotReported"), "kept");
    EXPECT_EQ(ValueText(exported, "TrackerOnly"), "<code 15>");

    // Re-applying the last settings sends the saved file again.
    const uint64_t before = t.tracker->MessageCount(kApplyParameters);
    // The count has to rise by exactly one, so the saved settings travel as a single message.
    EXPECT_EQ(NBDevice_ImportLastSettings(t.id), NB_OK);
    EXPECT_EQ(t.tracker->MessageCount(kApplyParameters), before + 1);
    EXPECT_EQ(t.tracker->LastAppliedParameters().at("DeviceGainValue"), "42");

    t.tracker->SetKnownSettings({"DeviceGainValue"});
    EXPECT_EQ(NBDevice_IsSettingSupported(t.id, "DeviceGainValue"), NB_OK);
    EXPECT_EQ(NBDevice_IsSettingSupported(t.id, "NoSuchSetting"), NB_ERROR_FAILED);
    // Both questions have to reach the tracker, the one answered with no as well, so the answer
    // can't come from a table in the library.
    EXPECT_GE(t.tracker->MessageCount(kIsSettingSupported), 2U);
}

TEST_P(TrackerExports, SettingsThatTheTrackerRefusesAreNotRemembered)
{
    const PluggedTracker t = Plug();
    t.tracker->Refuse(kApplyParameters, 7);
    const NBSettingsId applied = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(applied, "DeviceGainValue", "17"), NB_OK);
    // An import turns the tracker's status 7 into NB_ERROR_FAILED, whereas the export further down
    // hands the same 7 to the caller.
    EXPECT_EQ(NBDevice_ImportSettings(t.id, applied), NB_ERROR_FAILED);
    NBSettingsId last = 0;
    EXPECT_NE(NBSettings_Load(CacheFile(t.serial + ".txt").c_str(), &last), NB_OK) << "no file was saved";
    // With no saved file there is nothing to apply, yet a message still goes out, and the refusal
    // set above meets it.
    EXPECT_EQ(NBDevice_ImportLastSettings(t.id), NB_ERROR_FAILED) << "the empty map is refused too";

    // A refusal gives the tracker's own status and leaves the container alone.
    const NBSettingsId exported = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(exported, "DeviceBinning", "9"), NB_OK);
    // The three failures that follow come from the same message under changing rules: a refusal, a
    // reply cut short, and silence. The container is given 9 beforehand, a value of its own that
    // any partial write would disturb.
    t.tracker->Refuse(kGetParameters, 7);
    EXPECT_EQ(NBDevice_ExportSettings(t.id, exported), 7);
    EXPECT_EQ(ValueText(exported, "DeviceBinning"), "9");

    // A reply too short for the pairs it announces fails and leaves the container alone.
    sim::SimReplyRule cut;
    cut.keepPayloadBytes = 20;
    t.tracker->SetReplyRule(kGetParameters, cut);
    EXPECT_EQ(NBDevice_ExportSettings(t.id, exported), NB_ERROR_FAILED);
    EXPECT_EQ(ValueText(exported, "DeviceBinning"), "9");

    // No answer at all: 10 after the reply time-out.
    t.tracker->SetReplyRule(kGetParameters, sim::NoReply());
    EXPECT_EQ(NBDevice_ExportSettings(t.id, exported), NB_ERROR_FAILED);
}

TEST_P(TrackerExports, IndicatorsAreSetAndReadOnTheTracker)
{
    const PluggedTracker t = Plug();
    ASSERT_EQ(NBDevice_SetIndicator(t.id, 2, 5), NB_OK);
    // The caller passes an index and a mode of 5. The second number comes from no argument of the
    // call, and the group test expects the same one.
    EXPECT_EQ(t.tracker->Indicator(2), (sim::SimIndicator{5, 0x00FF00FF}));
    uint32_t mode = 0;
    EXPECT_EQ(NBDevice_GetIndicator(t.id, 2, &mode), NB_OK);
    EXPECT_EQ(mode, 5U);

    // Setting and getting treat a refusal differently: the status 3 of a set becomes
    // NB_ERROR_FAILED, while the 0x23 of a get reaches the caller as it is.
    t.tracker->Refuse(kSetIndicator, 3);
    EXPECT_EQ(NBDevice_SetIndicator(t.id, 2, 6), NB_ERROR_FAILED);
    t.tracker->Refuse(kGetIndicator, 0x23);
    EXPECT_EQ(NBDevice_GetIndicator(t.id, 2, &mode), 0x23) << "the tracker's own status is passed on";
    t.tracker->SetReplyRule(kGetIndicator, sim::NoReply());
    // 99 is a mode that nothing here has set, so it can still be there afterwards only if the
    // failed calls left the variable alone.
    mode = 99;
    EXPECT_EQ(NBDevice_GetIndicator(t.id, 2, &mode), NB_ERROR_FAILED);
    EXPECT_EQ(mode, 99U) << "without a reply the mode stays";
    // Nor does a reply too short to carry a mode hand one out.
    sim::SimReplyRule cut;
    cut.keepPayloadBytes = 8;
    t.tracker->SetReplyRule(kGetIndicator, cut);
    EXPECT_EQ(NBDevice_GetIndicator(t.id, 2, &mode), NB_ERROR_FAILED);
    EXPECT_EQ(mode, 99U) << "a short reply carries no mode";
}

TEST_P(TrackerExports, AGroupOfTwoTrackersStartsSetsAndDeliversAsOne)
{
    const PluggedTracker first = Plug(LeftEyeSample());
    const PluggedTracker second = Plug(LeftEyeSample());
    ASSERT_NE(first.id, second.id);
    NBDeviceGroupId group = 0;
    ASSERT_EQ(NBDeviceGroup_Create(&group), NB_OK);
    ASSERT_EQ(NBDeviceGroup_AddDevice(group, first.id), NB_OK);
    ASSERT_EQ(NBDeviceGroup_AddDevice(group, second.id), NB_OK);

    // The device functions take a group's id in place of a device's. One call then has to reach
    // both members, which is why every effect below is checked on each tracker separately.
    ASSERT_EQ(NBDevice_Start(group), NB_OK);
    EXPECT_TRUE(first.tracker->WaitForStreaming(true, 5s));
    EXPECT_TRUE(second.tracker->WaitForStreaming(true, 5s));
    ASSERT_EQ(NBDevice_SetIndicator(group, 3, 4), NB_OK);
    EXPECT_EQ(first.tracker->Indicator(3), (sim::SimIndicator{4, 0x00FF00FF}));
    EXPECT_EQ(second.tracker->Indicator(3), (sim::SimIndicator{4, 0x00FF00FF}));

    const NBSettingsId settings = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(settings, "DeviceGainValue", "33"), NB_OK);
    ASSERT_EQ(NBDevice_ImportSettings(group, settings), NB_OK);
    EXPECT_EQ(first.tracker->LastAppliedParameters().at("DeviceGainValue"), "33");
    EXPECT_EQ(second.tracker->LastAppliedParameters().at("DeviceGainValue"), "33");

    NBFrameRecord frames[2] = {};
    // Goes in as the number of records that `frames` has room for and comes back as the number
    // filled.
    int32_t count = 2;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    NBErrorCode code = NB_ERROR_TIMEOUT;
    // One wait may end before both trackers have delivered, so the call is repeated until it
    // succeeds or 10 s have passed. Starting from NB_ERROR_TIMEOUT lets the loop run at least
    // once.
    while (code != NB_OK && std::chrono::steady_clock::now() < deadline)
        code = NBDeviceGroup_GetFrame(group, kFrameWaitMs, &count, frames);
    ASSERT_EQ(code, NB_OK);
    EXPECT_EQ(count, 2);

    ASSERT_EQ(NBDevice_Stop(group), NB_OK);
    EXPECT_TRUE(first.tracker->WaitForStreaming(false, 5s));
    EXPECT_TRUE(second.tracker->WaitForStreaming(false, 5s));
}

TEST_P(TrackerExports, ARepluggedTrackerIsSentItsParametersAndCalibrationAgainAndStreamsOn)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    const NBSettingsId settings = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(settings, "DeviceGainValue", "21"), NB_OK);
    ASSERT_EQ(NBDevice_ImportSettings(t.id, settings), NB_OK);
    // Shared by the runs on both transports and kept until the process ends, hence the device id
    // in the file's name.
    static TempFolder files;
    const std::string calibrationFile = files.File("replug" + std::to_string(t.id) + ".cal");
    const std::string calibrationBytes = "sixteen bytes!!!";
    ASSERT_TRUE(WriteFileBytes(calibrationFile, calibrationBytes));
    NBCalibrationId calibration = 0;
    ASSERT_EQ(NBCalibration_Load(calibrationFile.c_str(), &calibration), NB_OK);
    // The bias for index 1 lands in the second pair of the four uploaded numbers: {0, 0, 0.5,
    // -0.25}. Both values are exact in binary, so they survive the step from float to double and
    // can be compared for equality.
    ASSERT_EQ(NBCalibration_AddBias(calibration, 1, 0.5F, -0.25F), NB_OK);
    ASSERT_EQ(NBDevice_ApplyCalibration(t.id, calibration), NB_OK);
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    ASSERT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord&) { return true; }));

    // Counted before the unplugging, so that the messages of the first connection can't pass for
    // those sent after the replugging.
    const uint64_t parametersBefore = t.tracker->MessageCount(kApplyParameters);
    const uint64_t calibrationsBefore = t.tracker->MessageCount(kSendCalibration);
    t.onBus->Unplug();
    // Replugged once the library has found the tracker gone; it may not have looked for trackers since.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    NBDeviceStatus status = NB_DEVICE_STATUS_STREAMING;
    // Polls the status until the library itself notices the loss. The deadline keeps a library
    // that never notices from hanging the run; the assertion after the loop then fails.
    while (status == NB_DEVICE_STATUS_STREAMING && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(NBDevice_GetStatus(t.id, &status), NB_OK);
    ASSERT_NE(status, NB_DEVICE_STATUS_STREAMING);
    t.onBus->Replug();
    // The replugged tracker starts from power-on: it hears the parameters again and streams again.
    EXPECT_TRUE(t.tracker->WaitForMessageCount(kApplyParameters, parametersBefore + 1, 20s));
    EXPECT_EQ(t.tracker->Parameters().at("DeviceGainValue"), "21");
    // And the calibration it had accepted, biases included.
    EXPECT_TRUE(t.tracker->WaitForMessageCount(kSendCalibration, calibrationsBefore + 1, 20s));
    const std::optional<sim::SimCalibrationUpload> upload = t.tracker->LastCalibrationUpload();
    ASSERT_TRUE(upload.has_value());
    // Compares the first 16 bytes of the upload, which is the length of the file's text, and says
    // nothing about bytes after them.
    EXPECT_EQ(std::string(upload->bytes.begin(), upload->bytes.begin() + 16), calibrationBytes);
    EXPECT_EQ(upload->bias, (std::array<double, 4>{0.0, 0.0, 0.5, -0.25}));
    EXPECT_TRUE(t.tracker->WaitForStreaming(true, 20s));
    const uint32_t lastBefore = frame.frameNumber;
    // Asks for a different frame number and not a higher one, because a tracker that starts from
    // power-on may count from the beginning again.
    EXPECT_TRUE(WaitForFrame(t.id, frame, [&](const NBFrameRecord& f) { return f.frameNumber != lastBefore; }));
}

TEST_P(TrackerExports, StoppingWhileAnExchangeWaitsForItsReply)
{
    const PluggedTracker t = Plug();
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    t.tracker->SetReplyRule(kGetIndicator, sim::NoReply());
    // The call runs on a thread of its own, because with the reply withheld it would block this
    // one and nobody could call stop.
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  uint32_t mode = 0;
                                  return NBDevice_GetIndicator(t.id, 1, &mode);
                              });
    // Waits until the tracker has received the request. Without this the stop could come before
    // the exchange had begun, and the test would pass without having tried the case it is about.
    ASSERT_TRUE(t.tracker->WaitForMessageCount(kGetIndicator, 1, 5s));
    EXPECT_EQ(NBDevice_Stop(t.id), NB_OK);
    // get() blocks until the waiting call has returned, so a call that the stop left hanging would
    // be noticed here. It has to end with an error, since no reply ever came.
    EXPECT_EQ(waiting.get(), NB_ERROR_FAILED);
    // The device starts again afterwards and delivers frames.
    t.tracker->ClearReplyRules();
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    EXPECT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord&) { return true; }));
}

TEST_P(TrackerExports, ReadsThatNeverEndHoldUpNoCallWithoutBoundAndTheTrackerStreamsOnceTheyEnd)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    ASSERT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord&) { return true; }));
    // The handles of a healthy, streaming connection, taken before any read is held. The last
    // check compares against this number, again while the device streams.
    const uint64_t connectionHandles = t.onBus->Counters().openHandles;
    sim::SimHeldReads held(t.onBus);
    // Both reads have to be stuck before the first call is timed; otherwise the stop might still
    // find a read that ends normally.
    ASSERT_TRUE(WaitUntil([&] { return t.onBus->Counters().heldReads == 2; }));

    // Nothing but the time is judged here. Whether a start succeeds while reads are still stuck is
    // left open, so the results are dropped.
    ExpectEachEndsWithin({{"stop", [&] { NBDevice_Stop(t.id); }, 12s},
                          {"enumerate", EnumerateAll, 15s},
                          {"start again", [&] { NBDevice_Start(t.id); }, 12s},
                          {"stop again", [&] { NBDevice_Stop(t.id); }, 12s}},
                         [&] { held.Release(); });

    // Release may run a second time here, if a call overran its bound and `unstick` has already
    // used it.
    held.Release();
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    // The frame number from before the hold, so that an old frame still in store doesn't count as
    // proof of streaming.
    const uint32_t lastBefore = frame.frameNumber;
    EXPECT_TRUE(WaitForFrame(t.id, frame, [&](const NBFrameRecord& f) { return f.frameNumber != lastBefore; }));
    // Waited for rather than read once: threads that a stop gave up on end in their own time after
    // their reads return, and close their handles then.
    EXPECT_TRUE(WaitUntil([&] { return t.onBus->Counters().openHandles == connectionHandles; }))
        << "the threads that were given up end and close what they held";
}

TEST_P(TrackerExports, RegistersAndStaticImagesThroughTheServiceFunctions)
{
    const PluggedTracker t = Plug();
    const auto setRegister = Service<NBDevice_SetDeviceRegisterFn>("NBDevice_SetDeviceRegister");
    const auto getRegister = Service<NBDevice_GetDeviceRegisterFn>("NBDevice_GetDeviceRegister");
    for (const uint32_t space : {0U, 1U})
    {
        // Address and value both depend on the space. Space 1 uses address 0x31 and value 0xBEEF1,
        // so a write that ended up in space 0 would not be found.
        EXPECT_EQ(setRegister(t.id, space, 0x30 + space, 0xBEEF0 + space), NB_OK);
        EXPECT_EQ(t.tracker->Register(static_cast<int>(space), 0x30 + space), 0xBEEF0 + space);
        uint32_t value = 0;
        EXPECT_EQ(getRegister(t.id, space, 0x30 + space, &value), NB_OK);
        EXPECT_EQ(value, 0xBEEF0 + space);
    }
    const uint64_t messages = t.onBus->Counters().messages;
    uint32_t value = 7;
    EXPECT_EQ(setRegister(t.id, 2, 1, 1), NB_ERROR_FAILED);
    EXPECT_EQ(getRegister(t.id, 2, 1, &value), NB_ERROR_FAILED);
    EXPECT_EQ(t.onBus->Counters().messages, messages) << "another register space sends nothing";

    // Twelve pixels numbered 1 to 12, all different, so that a swapped row or a shifted start
    // would show in the comparison.
    std::vector<uint8_t> pixels(4 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i + 1);
    // Starts at 5, so that the 0 expected afterwards must have been written by the call.
    int32_t result = 5;
    EXPECT_EQ(
        Service<NBDevice_SetStaticImageFn>("NBDevice_SetStaticImage")(t.id, 4, 3, 1.5, 2.5, 9, pixels.data(), &result),
        NB_OK);
    EXPECT_EQ(result, 0);
    const std::optional<sim::SimStaticImage> shown = t.tracker->StaticImage();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->width, 4);
    EXPECT_EQ(shown->height, 3);
    EXPECT_EQ(shown->first, 1.5);
    EXPECT_EQ(shown->second, 2.5);
    EXPECT_EQ(shown->value, 9U);
    EXPECT_EQ(shown->pixels, pixels);
    // The largest image fills a whole message: 8 MiB less the header and the 56 bytes ahead of the pixels. A
    // larger one is refused before a pixel is read, and nothing is sent.
    const auto setImage = Service<NBDevice_SetStaticImageFn>("NBDevice_SetStaticImage");
    // 8 MiB is 8388608 bytes; less the 24 bytes of the header and the 56 ahead of the pixels,
    // 8388528 remain.
    constexpr int32_t kLargestImage = 8388528;
    // Eight bytes longer than the largest image. The last size in the table, 9 over, asks for one
    // byte more than this buffer holds, so the refusal has to come from the size alone, before the
    // pixels are touched.
    const std::vector<uint8_t> large(kLargestImage + 8, 0x5A);
    const std::pair<int32_t, NBErrorCode> sizes[] = {
        {kLargestImage, NB_OK},
        {kLargestImage + 1, NB_ERROR_INVALID_ARGUMENT},
        {kLargestImage + 8, NB_ERROR_INVALID_ARGUMENT},
        {kLargestImage + 9, NB_ERROR_INVALID_ARGUMENT},
    };
    for (const auto& [width, code] : sizes)
    {
        const uint64_t before = t.onBus->Counters().messages;
        EXPECT_EQ(setImage(t.id, width, 1, 0.0, 0.0, 0, large.data(), nullptr), code) << width;
        EXPECT_EQ(t.onBus->Counters().messages, before + (code == NB_OK ? 1 : 0)) << width;
    }
    ASSERT_TRUE(t.tracker->StaticImage().has_value());
    // The refused sizes must not have replaced the image that was accepted first.
    EXPECT_EQ(t.tracker->StaticImage()->pixels.size(), std::size_t{kLargestImage});
    // A negative height must not slip past the size check: 4 times -3 is -12, which is below any
    // upper limit.
    EXPECT_EQ(setImage(t.id, 4, -3, 0.0, 0.0, 0, pixels.data(), nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(setImage(t.id, 4, 3, 0.0, 0.0, 0, nullptr, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Service<NBDevice_StopStaticImageFn>("NBDevice_StopStaticImage")(t.id), NB_OK);
    // The refusal carries status 0, and the call has to fail all the same: that the tracker
    // refused counts, not the number it gave.
    t.tracker->Refuse(14, 0);
    EXPECT_EQ(Service<NBDevice_StopStaticImageFn>("NBDevice_StopStaticImage")(t.id), NB_ERROR_FAILED);
}

TEST_P(TrackerExports, RawTransfersReportTheReplySize)
{
    const PluggedTracker t = Plug();
    const auto send = Service<NBDevice_SendUsbDataFn>("NBDevice_SendUsbData");
    // A whole register read: header (reference, id 11, payload size 8), then the address.
    t.tracker->SetRegister(0, 0x44, 0x1234);
    // The header is three fields of eight bytes: the reference at 0, the id at 8 and the payload
    // size at 16. The address follows at 24, which makes 32 bytes in all. The values are
    // little-endian and small enough for their lowest byte, with zeros for the rest.
    uint8_t request[32] = {};
    request[8] = 11;
    request[16] = 8;
    request[24] = 0x44;
    uint8_t reply[64] = {};
    int32_t size = sizeof reply;
    ASSERT_EQ(send(t.id, request, sizeof request, reply, &size, 5000), NB_OK);
    // At least the 24 bytes of the header and 8 of the register's value.
    ASSERT_GE(size, 32);
    EXPECT_EQ(reply[8], 11) << "the reply carries the request's id";
    // The value comes lowest byte first: 0x34 at 24 and 0x12 at 25, which gives 0x1234.
    EXPECT_EQ(reply[24] | (reply[25] << 8), 0x1234);

    const int32_t whole = size;
    // Sixteen bytes are less than the header alone, so the reply can't fit. What the caller learns
    // then depends on the transport: WinUSB fails and gives the size that would have been needed,
    // as the comparison with `whole` checks.
    size = 16;
    if (GetParam() == SimTransport::WinUsb)
    {
        EXPECT_EQ(send(t.id, request, sizeof request, reply, &size, 5000), NB_ERROR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, whole);
    }
    else
    {
        // The driver returns no more than the buffer holds, and says nothing of the rest.
        EXPECT_EQ(send(t.id, request, sizeof request, reply, &size, 5000), NB_OK);
        EXPECT_EQ(size, 16);
    }

    t.tracker->SetReplyRule(11, sim::NoReply());
    size = sizeof reply;
    // A raw transfer tells the caller of the time-out itself, where the settings and indicator
    // calls turn a withheld reply into NB_ERROR_FAILED.
    EXPECT_EQ(send(t.id, request, sizeof request, reply, &size, 200), NB_ERROR_TIMEOUT);
    EXPECT_EQ(send(t.id, nullptr, 8, reply, &size, 200), NB_ERROR_INVALID_ARGUMENT);
}

TEST_P(TrackerExports, MetricsAndSharpnessFollowTheirModes)
{
    const PluggedTracker t = Plug();
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    const auto metricsMode =
        Service<NBDevice_SetImageProcessingMetricsModeFn>("NBDevice_SetImageProcessingMetricsMode");
    const auto metrics = Service<NBDevice_GetImageProcessingMetricsFn>("NBDevice_GetImageProcessingMetrics");
    ASSERT_EQ(metricsMode(t.id, 3, 1), NB_OK);
    // The tracker gets the two arguments in the opposite order: the call passes 3 and then 1, the
    // message holds 1 and then 3.
    EXPECT_EQ(t.tracker->MetricsMode(), (std::pair<int64_t, int64_t>{1, 3}));
    std::array<uint8_t, NB_METRICS_BLOCK_SIZE> block{};
    EXPECT_EQ(metrics(t.id, 50, block.data()), NB_ERROR_TIMEOUT) << "none sent yet";

    sim::SimMetricsSample sample;
    sample.fields[0] = 0;
    sample.fields[3] = 2;
    sample.fields[4] = 2;
    sample.fields[7] = 0xABCD;
    sample.data = {9, 8, 7, 6};
    ASSERT_TRUE(t.tracker->EmitMetrics(sample));
    ASSERT_EQ(metrics(t.id, 5000, block.data()), NB_OK);
    uint64_t field7 = 0;
    // The block is plain bytes with no promise of alignment, so its fields are copied out. Fields
    // are eight bytes each, which puts field 7 at byte 56.
    std::memcpy(&field7, block.data() + 7 * 8, sizeof field7);
    EXPECT_EQ(field7, 0xABCDU);
    const uint8_t* data = nullptr;
    // At byte 192 the block holds a pointer to the data, not the data themselves. The memory stays
    // with the library, so a caller that needs the data beyond the next read has to copy them.
    std::memcpy(&data, block.data() + 192, sizeof data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), sample.data) << "the data stay until the next read";
    EXPECT_EQ(metrics(t.id, 50, nullptr), NB_ERROR_INVALID_ARGUMENT);

    const auto sharpnessMode = Service<NBDevice_SetAdvancedSharpnessModeFn>("NBDevice_SetAdvancedSharpnessMode");
    const auto sharpness = Service<NBDevice_GetAdvancedSharpnessDataFn>("NBDevice_GetAdvancedSharpnessData");
    // Two rectangles of four numbers each. The -5 checks that the sign is kept when the 32-bit
    // numbers are widened to the 64-bit ones that the tracker receives.
    const int32_t rectangles[8] = {1, 2, 3, 4, -5, 6, 7, 8};
    ASSERT_EQ(sharpnessMode(t.id, 2, rectangles, 2), NB_OK);
    const auto [mode, sent] = t.tracker->SharpnessMode();
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1], (std::array<int64_t, 4>{-5, 6, 7, 8}));

    // The array holds two rectangles, so this count has to be refused before anything is read from
    // it. At four numbers each it makes 2^32 numbers, which would wrap to 0 if worked out in 32
    // bits.
    EXPECT_EQ(sharpnessMode(t.id, 1, rectangles, 1 << 30), NB_ERROR_INVALID_ARGUMENT) << "more than one message";
    EXPECT_EQ(sharpnessMode(t.id, 1, nullptr, 1), NB_ERROR_INVALID_ARGUMENT);

    std::vector<sim::SimSharpnessRecord> records(3);
    records[2].value = 0.25;
    ASSERT_TRUE(t.tracker->EmitSharpness(77, records));
    std::vector<uint8_t> room(2 * NB_SHARPNESS_RECORD_SIZE);
    uint64_t value = 0;
    int32_t count = 2;
    // Three records meet room for two: the call fails, and `count` comes back as 3, the number to
    // make room for.
    EXPECT_EQ(sharpness(t.id, 5000, &value, room.data(), &count), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3);
    room.resize(3 * NB_SHARPNESS_RECORD_SIZE);
    // Sent again, so that the second read doesn't depend on whether the failed one left the
    // records in place. `count` still holds the 3 it was given and now serves as the capacity.
    ASSERT_TRUE(t.tracker->EmitSharpness(77, records));
    EXPECT_EQ(sharpness(t.id, 5000, &value, room.data(), &count), NB_OK);
    EXPECT_EQ(value, 77U);
    double third = 0.0;
    // The third record starts after two whole ones, and its value lies 24 bytes into it. Finding
    // 0.25 there confirms both the record size and the place of the field.
    std::memcpy(&third, room.data() + 2 * NB_SHARPNESS_RECORD_SIZE + 24, sizeof third);
    EXPECT_EQ(third, 0.25);

    t.tracker->Refuse(0x10025, 0x26);
    EXPECT_EQ(metricsMode(t.id, 0, 0), 0x26) << "the tracker's status is passed on";
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TrackerExports, kBothTransports, TransportName);

/// A start synchronises the tracker's clock first; only the WinUSB transport does.
class TrackerClockSync : public TrackerBusTest
{
};

TEST_P(TrackerClockSync, AStartThatTheTrackerNeverSynchronisesGivesUpAndLeavesNoThread)
{
    const PluggedTracker t = Plug();
    t.tracker->SetReplyRule(kClockSync, sim::NoReply());
    // Counted after the plugging and before the start, so that what the enumerated device already
    // holds is part of the baseline and what the failed start leaves behind stands out.
    const ProcessResources before = CountProcessResources();

    const auto startBegan = std::chrono::steady_clock::now();
    EXPECT_EQ(NBDevice_Start(t.id), NB_ERROR_FAILED);
    const std::chrono::duration<double> startTook = std::chrono::steady_clock::now() - startBegan;
    // Guards the meaning of the failure above: a start that broke off before the synchronisation
    // would give the same code without having tried it.
    EXPECT_GE(t.tracker->MessageCount(kClockSync), 1U) << "the link test passed and the synchronisation began";

    const auto stopBegan = std::chrono::steady_clock::now();
    EXPECT_EQ(NBDevice_Stop(t.id), NB_OK);
    const std::chrono::duration<double> stopTook = std::chrono::steady_clock::now() - stopBegan;
    const ProcessResources after = CountProcessResources();
    EXPECT_TRUE(HoldsNoMoreThan(after, before, kResourceSlack)) << "before: " << before << "; after: " << after;
    // Bounds of the behaviour, loose enough for a loaded machine: the start ends with its own 10 s wait, not after
    // the synchronisation's 300 time-outs, and the stop waits for no thread (before, 20 s and 10 s).
    EXPECT_LT(startTook.count(), 15.0);
    EXPECT_LT(stopTook.count(), 5.0);

    // Once the tracker answers, the device starts and delivers frames.
    t.tracker->ClearReplyRule(kClockSync);
    // The failed start must leave nothing behind that keeps the same device from starting later
    // without being plugged in again.
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    EXPECT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord&) { return true; }));
}

INSTANTIATE_TEST_SUITE_P(WinUsbOnly, TrackerClockSync, ::testing::Values(SimTransport::WinUsb), TransportName);

/// Only the WinUSB transport writes to the tracker's OUT pipe; the kernel driver ends its own transfers.
using TrackerOutPipe = TrackerBusTest;

TEST_P(TrackerOutPipe, WritesThatTheTrackerNeverTakesHoldUpNoCallWithoutBoundAndTheTrackerStartsOnceItTakesThem)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    sim::SimHeldWrites held(t.onBus);
    // Unlike the test with held reads, two of these steps check their results: an indicator whose
    // write is never taken can't have been set, and a start that can't write to the tracker must
    // not claim success.
    ExpectEachEndsWithin(
        {{"set an indicator", [&] { EXPECT_EQ(NBDevice_SetIndicator(t.id, 2, 5), NB_ERROR_FAILED); }, 12s},
         {"stop", [&] { NBDevice_Stop(t.id); }, 12s},
         {"enumerate", EnumerateAll, 15s},
         {"start again", [&] { EXPECT_NE(NBDevice_Start(t.id), NB_OK); }, 12s}},
        [&] { held.Release(); });
    held.Release();
    // The earlier start failed, so the device has to be started anew here; the frame then proves
    // that writes and reads both work again.
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    NBFrameRecord frame{};
    EXPECT_TRUE(WaitForFrame(t.id, frame, [](const NBFrameRecord&) { return true; }));
}

INSTANTIATE_TEST_SUITE_P(WinUsbOnly, TrackerOutPipe, ::testing::Values(SimTransport::WinUsb), TransportName);

/// Trackers are numbered by their place on the bus, which moves as other trackers come and go: a device opens its
/// own tracker wherever that stands now, not whichever tracker stands at the place its own had.
using MovingTrackers = TrackerBusTest;

TEST_P(MovingTrackers, ADeviceStartsItsOwnTrackerAfterItMovedAndEnumerationListsEveryTracker)
{
    const PluggedTracker first = Plug();
    const PluggedTracker middle = Plug();
    const PluggedTracker last = Plug();
    // Without the middle tracker, the last one is enumerated at the middle one's place, which is the middle
    // one's again once it is back.
    middle.onBus->Unplug();
    // This enumerates while the middle tracker is gone, so the last one is seen at the second
    // place instead of the third. Replugging the middle one moves it back and leaves that place
    // out of date, which is the state the start below has to cope with.
    EXPECT_EQ(FindDevice(last.serial), last.id);
    middle.onBus->Replug();

    ASSERT_EQ(NBDevice_Start(last.id), NB_OK);
    EXPECT_TRUE(last.tracker->WaitForStreaming(true, 5s));
    // The middle tracker now stands where the last one was seen. It would be the one streaming if
    // the device were opened by its remembered place.
    EXPECT_FALSE(middle.tracker->IsStreaming());
    const std::map<std::string, NBDeviceId> listed = EnumeratedSerials();
    for (const PluggedTracker* tracker : {&first, &middle, &last})
    {
        // Each serial has to be listed with the id it got when it was plugged in. The test for
        // end() comes first, because there is no entry to read when a serial was not found.
        const auto found = listed.find(tracker->serial);
        EXPECT_TRUE(found != listed.end() && found->second == tracker->id) << tracker->serial << " is listed";
    }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, MovingTrackers, kBothTransports, TransportName);
} // namespace
} // namespace VDNB2::test
