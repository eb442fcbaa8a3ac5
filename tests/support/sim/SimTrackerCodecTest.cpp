// The library's message codec against the simulated tracker: each builds and reads its bytes on its own, so a
// request that the tracker reads as sent, and an answer that the library decodes as the tracker meant it, show
// that both follow one layout.
#include "camera/usb/UsbMessageCodec.h"
#include "support/sim/SimBytes.h"
#include "support/sim/SimRecordingSink.h"
#include "support/sim/SimulatedTracker.h"
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2::sim
{
namespace
{
// GoogleTest makes a new fixture for each test, so targets, parameters and registers set on the
// tracker in one test do not reach the next. The tests set up or inspect the tracker directly and
// send their requests through Exchange.
class SimTrackerCodecTest : public ::testing::Test
{
protected:
    SimTrackerCodecTest() { m_tracker.OnAttach(m_sink); }
    // Runs before the members are destroyed. m_sink is declared after m_tracker and so goes first;
    // detaching here keeps the tracker from holding a sink that is already gone.
    ~SimTrackerCodecTest() override { m_tracker.OnDetach(); }

    /// Builds `id` with the library, lets the tracker answer and decodes the answer with the library.
    UsbReplyOutcome Exchange(UsbMessageId id, UsbMessageParams& params)
    {
        std::vector<uint8_t> buffer(1 << 16);
        // The last argument is the host's time in milliseconds. It is fixed so that the clock test
        // can expect an exact sum.
        const std::optional<size_t> length = BuildUsbRequest(id, params, buffer, 1234.5);
        EXPECT_TRUE(length.has_value());
        // A failed EXPECT does not stop the function, so a request that could not be built goes on
        // as an empty span and a missing answer as an empty vector, instead of reading an empty
        // optional.
        const std::optional<std::vector<uint8_t>> answer =
            m_tracker.Answer(std::span(buffer).first(length.value_or(0)));
        EXPECT_TRUE(answer.has_value());
        return DecodeUsbReply(id, answer.value_or(std::vector<uint8_t>{}), params, {});
    }

    SimulatedTracker m_tracker{SimTrackerIdentity{.serialNumber = "sn-42", .name = "Tracker A"}};
    SimRecordingSink m_sink;
};

TEST_F(SimTrackerCodecTest, IdentityReachesTheDescriptors)
{
    DeviceDescriptor info;
    UsbMessageParams params;
    params.information = &info;
    EXPECT_EQ(Exchange(UsbMessageId::DeviceInfo, params), UsbReplyOutcome::Decoded);
    EXPECT_STREQ(info.serialNumber, "sn-42");
    EXPECT_STREQ(info.deviceName, "Tracker A");
    EXPECT_EQ(info.sensorWidth, 3872u);
    EXPECT_EQ(info.sensorHeight, 2192u);

    // A second, untouched descriptor: nothing that the first request filled in can satisfy the
    // checks below.
    DeviceDescriptor items;
    UsbMessageParams itemParams;
    itemParams.informationItems = &items;
    EXPECT_EQ(Exchange(UsbMessageId::DeviceInfoItems, itemParams), UsbReplyOutcome::Decoded);
    EXPECT_EQ(itemParams.firmwareVersion, (std::array<uint16_t, 4>{2, 7, 1, 40}));
    EXPECT_STREQ(items.modelText, "Simulated Sensor");
    EXPECT_EQ(items.cameraState, 1u);

    UsbMessageParams link;
    EXPECT_EQ(Exchange(UsbMessageId::LinkTest, link), UsbReplyOutcome::Decoded);
}

TEST_F(SimTrackerCodecTest, SettingsIndicatorsAndRegistersGoBothWays)
{
    // The empty value checks that a setting without text keeps its place in the list and is not
    // dropped.
    UsbParameterMap sent{{"DeviceGainValue", "44"}, {"Abc", ""}};
    UsbMessageParams apply;
    apply.parameters = &sent;
    EXPECT_EQ(Exchange(UsbMessageId::ApplyParameters, apply), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.LastAppliedParameters(), sent);

    UsbParameterMap read;
    UsbMessageParams get;
    get.parameters = &read;
    EXPECT_EQ(Exchange(UsbMessageId::GetParameters, get), UsbReplyOutcome::Decoded);
    EXPECT_EQ(get.status, 0u);
    // Compares with the tracker's whole map, so a setting lost or added on the way back shows up,
    // not just the one applied above.
    EXPECT_EQ(read, m_tracker.Parameters());
    EXPECT_EQ(read.at("DeviceGainValue"), "44");

    UsbMessageParams known;
    known.settingName = "DeviceExposure";
    EXPECT_EQ(Exchange(UsbMessageId::IsSettingSupported, known), UsbReplyOutcome::Decoded);
    UsbMessageParams unknown;
    unknown.settingName = "NoSuchSetting";
    // Here the tracker's status turns the outcome into Refused, and the status itself still
    // reaches the caller.
    EXPECT_EQ(Exchange(UsbMessageId::IsSettingSupported, unknown), UsbReplyOutcome::Refused);
    EXPECT_EQ(unknown.status, SimStatus::UnknownSetting);

    UsbMessageParams set;
    set.indicator = 3;
    // A negative mode and a colour word with its top bit set both travel in wider fields; a wrong
    // sign extension or a lost upper half would change one of them.
    set.mode = -2;
    set.colourWord = 0x80ff0010;
    EXPECT_EQ(Exchange(UsbMessageId::SetIndicator, set), UsbReplyOutcome::Decoded);
    UsbMessageParams indicator;
    indicator.indicator = 3;
    EXPECT_EQ(Exchange(UsbMessageId::GetIndicator, indicator), UsbReplyOutcome::Decoded);
    EXPECT_EQ(indicator.mode, -2);
    EXPECT_EQ(indicator.colourWord, 0x80ff0010u);

    for (const auto& [setId, getId] : {std::pair{UsbMessageId::SetRegisterSpace0, UsbMessageId::GetRegisterSpace0},
                                       std::pair{UsbMessageId::SetRegisterSpace1, UsbMessageId::GetRegisterSpace1}})
    {
        UsbMessageParams write;
        write.registerAddress = 0x3070;
        // The value depends on the request id, so the two passes write different numbers to the
        // same address. In the second pass, a read that went to space 0 would return the first
        // pass's number.
        write.registerValue = static_cast<uint32_t>(setId) + 100;
        EXPECT_EQ(Exchange(setId, write), UsbReplyOutcome::Decoded);
        UsbMessageParams readBack;
        readBack.registerAddress = 0x3070;
        EXPECT_EQ(Exchange(getId, readBack), UsbReplyOutcome::Decoded);
        EXPECT_EQ(readBack.registerValue, write.registerValue);
    }
}

TEST_F(SimTrackerCodecTest, CalibrationTravelsBothWays)
{
    // The figures in this test are exact in binary, so they survive the change from the tracker's
    // double to the library's float and can be compared for equality.
    m_tracker.SetCalibrationTargets({{7, 12.5, 87.5, SimTargetStatus::Collected, {0.5, 0.25, 0.125}}});
    m_tracker.SetCalibrationResult({9, 8, 7, 6, 5, 4, 3, 2, 1});
    m_tracker.SetFocusedTarget(7);
    m_tracker.SetEyeRadii(11.25, 12.5);

    UsbMessageParams init;
    init.calibrationInitValue = -5;
    EXPECT_EQ(Exchange(UsbMessageId::CalibrationInitialise, init), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.LastInitialiseValue(), -5);

    UsbMessageParams targets;
    EXPECT_EQ(Exchange(UsbMessageId::CalibrationTargets, targets), UsbReplyOutcome::Decoded);
    EXPECT_EQ(targets.calibrationTargets, (std::vector<UsbCalibrationTarget>{{7, 12.5F, 87.5F}}));

    UsbMessageParams collect;
    collect.target = 7;
    collect.durationOrValue = 1000;
    // Must come before the CalibrateTarget request. Without a delay the tracker sends no done
    // report by itself, so the target stays in Collecting however long the test takes.
    m_tracker.SetCalibrationDoneDelay(std::nullopt);
    EXPECT_EQ(Exchange(UsbMessageId::CalibrateTarget, collect), UsbReplyOutcome::Decoded);
    ASSERT_TRUE(m_tracker.EmitCalibrationDone(7)); // a report of the test's own marks nothing
    UsbMessageParams status;
    status.target = 7;
    EXPECT_EQ(Exchange(UsbMessageId::CalibrationStatus, status), UsbReplyOutcome::Decoded);
    EXPECT_EQ(status.calibrationStatus, SimTargetStatus::Collecting);

    const int32_t values[] = {7, 3};
    UsbMessageParams focus;
    focus.durationOrValue = 40;
    focus.focusValues = values;
    EXPECT_EQ(Exchange(UsbMessageId::DetectFocusedTarget, focus), UsbReplyOutcome::Decoded);
    // The answer names the target chosen with SetFocusedTarget, while the next check covers the
    // request: the duration and both values, in order.
    EXPECT_EQ(focus.target, 7);
    EXPECT_EQ(m_tracker.LastFocusRequest(), (std::pair<int64_t, std::vector<int64_t>>{40, {7, 3}}));

    UsbMessageParams radius;
    radius.eyeRadiusArgument = 1.5F;
    EXPECT_EQ(Exchange(UsbMessageId::CalibrateEyeRadius, radius), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.LastEyeRadiusArgument(), 1.5);
    EXPECT_EQ(radius.leftEyeRadius, 11.25F);
    EXPECT_EQ(radius.rightEyeRadius, 12.5F);

    CalibrationRecord source;
    source.m_bytes = {1, 2, 3};
    // Only the first and the last of the four bias values are set, so a swapped order would move a
    // number into one of the two middle places expected to be zero.
    source.m_leftBiasX = 0.5F;
    source.m_rightBiasY = -2.0F;
    UsbMessageParams send;
    send.sourceCalibration = &source;
    EXPECT_EQ(Exchange(UsbMessageId::SendCalibration, send), UsbReplyOutcome::Decoded);
    const auto upload = m_tracker.LastCalibrationUpload();
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bias, (std::array<double, 4>{0.5, 0.0, 0.0, -2.0}));
    // Three bytes arrive as eight, because the upload is filled with zeros to a multiple of 8.
    EXPECT_EQ(upload->bytes, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST_F(SimTrackerCodecTest, FinaliseDeliversTheTrackersBytes)
{
    m_tracker.SetCalibrationTargets({{1, 0.0, 0.0}});
    m_tracker.SetCalibrationResult({9, 8, 7, 6, 5, 4, 3, 2, 1});
    m_tracker.SetCalibrationDoneDelay(std::nullopt);
    UsbMessageParams init;
    Exchange(UsbMessageId::CalibrationInitialise, init);
    UsbMessageParams collect;
    collect.target = 1;
    Exchange(UsbMessageId::CalibrateTarget, collect);
    UsbMessageParams scoring; // collected only when the done report went out
    scoring.target = 1;
    EXPECT_EQ(Exchange(UsbMessageId::CalibrationScoring, scoring), UsbReplyOutcome::Decoded);
    // Decoded means only that the answer could be read. The tracker's objection is in the status,
    // unlike the unknown setting above, which comes back as Refused.
    EXPECT_EQ(scoring.status, SimStatus::NoCalibrationData);
    m_tracker.SetCalibrationDoneDelay(std::chrono::milliseconds(0));
    Exchange(UsbMessageId::CalibrateTarget, collect);
    // Waits up to five seconds for the data channel. The report has to be out before finalising,
    // since the target counts as collected only from then on; a count of one also shows that the
    // first collection sent none.
    ASSERT_EQ(m_sink.WaitFor(false, 1).size(), 1u) << "the calibrate-done report";

    CalibrationRecord result;
    UsbMessageParams finalise;
    finalise.resultCalibration = &result;
    EXPECT_EQ(Exchange(UsbMessageId::FinaliseCalibrationShort, finalise), UsbReplyOutcome::Decoded);
    EXPECT_EQ(finalise.status, 0u);
    // Nine bytes come back as nine, not sixteen, so the answer's padding must not end up in the
    // record.
    EXPECT_EQ(result.m_bytes, (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(SimTrackerCodecTest, HiddenFunctionRequestsArriveAsSent)
{
    // One byte for each pixel of the 3 x 2 image.
    const std::vector<uint8_t> image{1, 2, 3, 4, 5, 6};
    UsbMessageParams show;
    show.imageWidth = 3;
    show.imageHeight = 2;
    show.imageValueA = 0.5;
    show.imageValueB = 2.5;
    show.imageWord = 0xfeed;
    show.imageBytes = image;
    EXPECT_EQ(Exchange(UsbMessageId::ShowStaticImage, show), UsbReplyOutcome::Decoded);
    EXPECT_EQ(show.status, 0u);
    ASSERT_TRUE(m_tracker.StaticImage());
    EXPECT_EQ(m_tracker.StaticImage()->width, 3);
    EXPECT_EQ(m_tracker.StaticImage()->second, 2.5);
    EXPECT_EQ(m_tracker.StaticImage()->value, 0xfeedu);
    EXPECT_EQ(m_tracker.StaticImage()->pixels, image);

    // The zero in the middle shows that the list goes by its count and does not end at the first
    // zero.
    const uint32_t ids[] = {7, 0, 12};
    UsbMessageParams functions;
    functions.functionIds = ids;
    EXPECT_EQ(Exchange(UsbMessageId::FunctionIdList, functions), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.FunctionIds(), (std::vector<uint32_t>{7, 0, 12}));

    // Two rectangles with different numbers, one of them negative, show the order of the fields,
    // the step from one rectangle to the next and the sign.
    const UsbRectangle rects[] = {{1, -2, 3, 4}, {5, 6, 7, 8}};
    UsbMessageParams sharpness;
    sharpness.sharpnessMode = 3;
    sharpness.sharpnessRects = rects;
    EXPECT_EQ(Exchange(UsbMessageId::SharpnessMode, sharpness), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.SharpnessMode().first, 3);
    EXPECT_EQ(m_tracker.SharpnessMode().second, (std::vector<std::array<int64_t, 4>>{{1, -2, 3, 4}, {5, 6, 7, 8}}));

    UsbMessageParams metrics;
    metrics.metricsMode = 2;
    metrics.metricsValue = -9;
    EXPECT_EQ(Exchange(UsbMessageId::MetricsMode, metrics), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.MetricsMode(), (std::pair<int64_t, int64_t>{2, -9}));

    // The two zero bytes at the end belong to the data and must arrive too.
    const uint8_t addresses[] = {1, 2, 3, 4, 5, 6, 0, 0};
    UsbMessageParams host;
    host.addressBytes = addresses;
    EXPECT_EQ(Exchange(UsbMessageId::HostAddresses, host), UsbReplyOutcome::Decoded);
    EXPECT_EQ(m_tracker.HostAddressBytes(), std::vector<uint8_t>(std::begin(addresses), std::end(addresses)));

    UsbMessageParams clock;
    clock.clockOffsetMs = 0.5;
    EXPECT_EQ(Exchange(UsbMessageId::ClockSync, clock), UsbReplyOutcome::Decoded);
    // The request time given in Exchange plus the offset: 1234.5 + 0.5 = 1235.0.
    EXPECT_EQ(m_tracker.LastClockSyncValue(), 1235.0);
}
} // namespace
} // namespace VDNB2::sim
