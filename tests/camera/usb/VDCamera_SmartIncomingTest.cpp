// The camera's side of what a tracker sends: the callbacks fed directly, the grab and the readers behind them.
// The camera streams from a simulated tracker that sends nothing of its own accord, so the grab neither
// reconnects nor meets messages other than the test's.
#include "IncomingWire.h"
#include "camera/usb/UsbIncomingRecords.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/QuietTrackerCamera.h"
#include "support/SimUsbStandIns.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace VDNB2
{
namespace
{
using test::Message;
using test::Payload;

// The time stamp at offset 24 is ten times the number, so record 7 carries 70.0. The last field
// set here is the double at 272, which ends at byte 280.
Payload TrackingRecord(uint32_t number)
{
    Payload p(288);
    p.U64(0, number).U64(8, 16).U64(16, 8).F64(24, 10.0 * number).U64(48, 1).F64(272, 1.0);
    return p;
}

// An image of 16 x 8 pixels, all `fill`, in the shortest header that carries eye states.
Payload ImagePayload(uint32_t number, uint8_t fill)
{
    // 160 bytes of header and 16 * 8 = 128 pixels. The pixels start at 160, the value stored at
    // offset 136.
    Payload p(160 + 128);
    p.U64(0, number).U64(8, 16).U64(16, 8).F64(24, 1.0).U64(128, 128).U64(136, 160).U64(144, 1).U64(152, 1);
    p.Fill(160, 128, 0);
    for (std::size_t i = 0; i < 128; ++i)
        p.Fill(160 + i, 1, fill);
    return p;
}

// Messages go straight into the camera's static callbacks on the test's own thread, with the
// camera as their context. They do not pass through the simulated bus, so a test decides their
// exact order.
class UsbCameraIncoming : public testing::Test
{
protected:
    void SetUp() override
    {
        test::InstallSimUsbStandIns();
        sim::SimUsbBus::Instance().RemoveAll();
        ASSERT_TRUE(test::StartQuietCamera("INCOMING01", m_tracker, m_camera));
        // A fatal failure in `SetUp` keeps the test body from running, so no test works with a
        // camera that is not streaming.
        ASSERT_EQ(m_camera->CurrentState(), CameraState::Streaming);
    }
    void TearDown() override
    {
        // The camera goes before the bus is emptied, so that it shuts down while its tracker is
        // still plugged in.
        m_camera.reset();
        sim::SimUsbBus::Instance().RemoveAll();
    }

    // No owner is passed along, so the camera cannot take over these bytes and has to copy what it
    // keeps.
    void Data(const std::vector<uint8_t>& message) { VDCamera_Smart::CallBackData(message, m_camera.get()); }
    void Image(const std::vector<uint8_t>& message) { VDCamera_Smart::CallBackImage(message, m_camera.get()); }
    void Record(uint32_t number) { Data(Message(UsbMessageId::TrackingRecord, TrackingRecord(number))); }
    void DormexReport(uint32_t code)
    {
        // The report is nothing but its code, in the first 8 bytes.
        Payload p(8);
        p.U64(0, code);
        Data(Message(UsbMessageId::DormexReport, p));
    }
    /// The next frame's number; 0 when the grab gave none.
    uint32_t GrabNumber() { return m_camera->GrabFrame(m_frame) ? m_frame.m_frameNumber : 0; }

    sim::PluggedSimTracker m_tracker;
    std::unique_ptr<VDCamera_Smart> m_camera;
    CVdMetaImage m_frame{640, 480, false};
};

TEST_F(UsbCameraIncoming, DataMessagesGoWhereTheyBelong)
{
    Payload values(24);
    values.F64(0, 1.5).F64(8, 2.5).F64(16, 3.5);
    Data(Message(UsbMessageId::TrackerValues, values));
    Data(Message(UsbMessageId::CalibrationStepEnded, Payload(0)));
    // A wait of 0 does not block, so the event must have been set by the time the callback
    // returned.
    EXPECT_EQ(m_camera->CalibrationPointEvent().Wait(0), platform::WaitResult::Signaled);

    Payload line(16);
    // The 4 at offset 0 is the length of the text that starts at offset 8.
    line.U64(0, 4).Text(8, "%s%n");
    Data(Message(UsbMessageId::TrackerLogLine, line)); // logged as text; a format would crash here
    Record(7);
    // The tracker values came before the record, and the frame built from that record carries
    // them.
    ASSERT_EQ(GrabNumber(), 7u);
    EXPECT_EQ(m_frame.m_trackerValues, (std::array<double, 3>{1.5, 2.5, 3.5}));
    EXPECT_EQ(m_frame.m_timeStamp, 70.0);
    EXPECT_TRUE(m_frame.m_leftEye.found);
}

TEST_F(UsbCameraIncoming, ShortNullAndMismatchedMessagesAreDroppedAndTheNextIsDelivered)
{
    const std::vector<uint8_t> record = Message(UsbMessageId::TrackingRecord, TrackingRecord(3));
    VDCamera_Smart::CallBackData(std::span<const uint8_t>(record.data(), 23), m_camera.get());
    // The stated size of 100 would pass a check on length alone, so the pointer has to be checked
    // as well.
    VDCamera_Smart::CallBackData(std::span<const uint8_t>(static_cast<const uint8_t*>(nullptr), 100), m_camera.get());
    // Unlike its neighbours this message is delivered: the complete record is there, and the size
    // of 1048576 in its header is not relied on.
    Data(Message(UsbMessageId::TrackingRecord, TrackingRecord(4), 1 << 20)); // claims more than came
    Payload shortRecord = TrackingRecord(5);
    // One byte short of the 280 at which the record's last double ends, so record 5 is dropped.
    shortRecord.Resize(279);
    Data(Message(UsbMessageId::TrackingRecord, shortRecord));
    // Claims 1000 bytes where 288 came. For an image, such a mismatch is reason enough to drop it.
    Image(Message(UsbMessageId::CameraImage, ImagePayload(20, 0x20), 1000));
    Image(std::vector<uint8_t>(record.begin(), record.begin() + 10));

    Record(6);
    ASSERT_EQ(GrabNumber(), 4u) << "a record's own bytes are enough, whatever its header claims";
    // Number 6 directly after 4 shows that the dropped messages left no empty frames in between.
    ASSERT_EQ(GrabNumber(), 6u);
    EXPECT_EQ(m_frame.m_imageNumber, 0u) << "the mismatched image was not kept";
}

TEST_F(UsbCameraIncoming, FramesTakeTheNewestImage)
{
    Record(1);
    Record(2);
    Image(Message(UsbMessageId::CameraImage, ImagePayload(30, 0x30)));
    Image(Message(UsbMessageId::CameraImage, ImagePayload(31, 0x31)));
    // Records are handed out oldest first, while of the images only the latest counts. Frame 1
    // therefore comes with image 31, and image 30 is never seen.
    ASSERT_EQ(GrabNumber(), 1u);
    EXPECT_EQ(m_frame.m_imageNumber, 31u);
    // Index 127 is the last of the 16 * 8 pixels, so the image arrived to its end.
    EXPECT_EQ(m_frame.m_secondBuffer[127], 0x31);
    Image(Message(UsbMessageId::CameraImage, ImagePayload(32, 0x32)));
    ASSERT_EQ(GrabNumber(), 2u);
    EXPECT_EQ(m_frame.m_imageNumber, 32u);
}

TEST_F(UsbCameraIncoming, AnOfferedImageIsKeptInItsOwnBytesAndOtherMessagesAreCopied)
{
    const std::vector<uint8_t> image = Message(UsbMessageId::CameraImage, ImagePayload(40, 0x40));
    UsbBytes owner(image.begin(), image.end());
    // Kept only to compare addresses. After the call the camera may own these bytes, so they are
    // not read through this pointer.
    const uint8_t* const sent = owner.data();
    VDCamera_Smart::CallBackImage(owner, m_camera.get(), &owner);
    EXPECT_NE(owner.data(), sent) << "the ring took the message and gave other bytes back";
    owner = UsbBytes(image.size(), 0xEE); // what came back is the caller's to free

    Payload metrics(240);
    metrics.U64(0, 9).U64(24, 4).U64(32, 2).U64(192, 232);
    const std::vector<uint8_t> metricsMessage = Message(UsbMessageId::ImageMetrics, metrics);
    UsbBytes metricsOwner(metricsMessage.begin(), metricsMessage.end());
    const uint8_t* const metricsSent = metricsOwner.data();
    VDCamera_Smart::CallBackImage(metricsOwner, m_camera.get(), &metricsOwner);
    EXPECT_EQ(metricsOwner.data(), metricsSent) << "metrics are copied into their slot";
    // Overwrites the caller's bytes in place. Had the slot merely pointed at them, the record read
    // below would show 0xEE bytes instead of 9.
    metricsOwner.assign(metricsOwner.size(), 0xEE);
    MetricsRecord record{};
    ASSERT_EQ(m_camera->GetImageProcessingMetrics(0, &record), NB_OK);
    EXPECT_EQ(record.fields[0], 9u);

    Record(1);
    ASSERT_EQ(GrabNumber(), 1u);
    EXPECT_EQ(m_frame.m_imageNumber, 40u);
    // Still 0x40 throughout, although the buffer handed back was replaced by one full of 0xEE.
    EXPECT_TRUE(std::all_of(m_frame.m_secondBuffer.get(), m_frame.m_secondBuffer.get() + 16 * 8,
                            [](uint8_t p) { return p == 0x40; }));
}

TEST_F(UsbCameraIncoming, MetricsAndSharpnessFollowTheirSwitches)
{
    Payload metrics(240);
    metrics.U64(0, 9).U64(24, 4).U64(32, 2).U64(192, 232);
    Image(Message(UsbMessageId::ImageMetrics, metrics));
    MetricsRecord record{};
    ASSERT_EQ(m_camera->GetImageProcessingMetrics(0, &record), NB_OK);
    EXPECT_EQ(record.fields[0], 9u);
    EXPECT_EQ(m_camera->GetImageProcessingMetrics(0, nullptr), NB_ERROR_INVALID_ARGUMENT);

    m_camera->Metrics().enabled.Reset();
    metrics.U64(0, 10);
    Image(Message(UsbMessageId::ImageMetrics, metrics));
    // The time-out shows two things: record 10 was not stored, and record 9, already read above,
    // is not given out again.
    EXPECT_EQ(m_camera->GetImageProcessingMetrics(0, &record), NB_ERROR_TIMEOUT) << "switched off";

    // Every sharpness message wakes a reader, even one that could not be kept.
    Payload sharpness(48);
    sharpness.U64(16, 77);
    // Claims 100 bytes where 48 came, so nothing is kept. The reader below is woken all the same
    // and gets NB_ERROR_FAILED, not a time-out.
    Image(Message(UsbMessageId::SharpnessRecords, sharpness, 100));
    uint64_t value = 0;
    uint32_t count = 4;
    std::vector<SharpnessRecord> records(4);
    EXPECT_EQ(m_camera->GetAdvancedSharpnessData(0, &value, records.data(), &count), NB_ERROR_FAILED);
    Image(Message(UsbMessageId::SharpnessRecords, sharpness));
    EXPECT_EQ(m_camera->GetAdvancedSharpnessData(0, &value, records.data(), &count), NB_OK);
    EXPECT_EQ(value, 77u);
    // `count` goes in as the room in `records` and comes back as the number delivered, here none.
    EXPECT_EQ(count, 0u);
}

TEST_F(UsbCameraIncoming, ReportsBeforeTheWakeWindowAreHandledInOrderOnceItExists)
{
    // Ten reports wait; the eleventh is dropped. The last one kept puts the tracker to sleep, so the record that
    // comes with the first data message after the window registered itself is dropped, and the next is kept
    // only once a later report wakes it.
    for (int i = 0; i < 9; ++i)
        DormexReport(static_cast<uint32_t>(DormexReportCode::Enabled));
    // The tenth report after nine others, and so the last one that still fits.
    DormexReport(static_cast<uint32_t>(DormexReportCode::SleepEvent));
    // The eleventh. If it were kept, the tracker would be awake again and record 2 would turn up
    // in the grabs below.
    DormexReport(static_cast<uint32_t>(DormexReportCode::WakeupEvent));
    Record(1);
    int window = 0;
    m_camera->RegisterDormexWindow(&window);
    // The first data message after the registration. The waiting reports are worked off before
    // this record is looked at, so it already meets a sleeping tracker.
    Record(2);
    Image(Message(UsbMessageId::CameraImage, ImagePayload(40, 0x40)));
    // The window exists now, so this report takes effect at once and record 3 is kept.
    DormexReport(static_cast<uint32_t>(DormexReportCode::WakeupEvent));
    Record(3);

    EXPECT_EQ(GrabNumber(), 1u) << "kept before the reports were handled";
    EXPECT_EQ(GrabNumber(), 3u) << "record 2 came while the tracker slept";
    EXPECT_EQ(m_frame.m_imageNumber, 0u) << "the image came while it slept";
}
} // namespace
} // namespace VDNB2

namespace VDNB2
{
namespace
{
TEST_F(UsbCameraIncoming, TheGrabWaitsASecondForARecord)
{
    // A record that comes a moment after the grab began is the grab's frame.
    std::thread late(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Record(9);
        });
    // Blocks while the other thread sleeps. The 300 ms lie well inside the grab's second, so the
    // record is picked up by this same call.
    const uint32_t number = GrabNumber();
    late.join();
    EXPECT_EQ(number, 9u);

    // Without one the grab gives no frame, and only once the second has passed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GrabNumber(), 0u);
    // The bound is 50 ms below the full second to allow for timer inaccuracy. Only a grab that
    // gives up too early fails.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
}

TEST_F(UsbCameraIncoming, GrabNeverSeesAnImageTornByTheWriter)
{
    constexpr uint32_t kFrames = 200;
    constexpr uint32_t kMostGrabs = 100000; // ends the test, failed, should frames stop coming
    std::atomic<bool> stop{false};
    std::thread tracker(
        [&]
        {
            for (uint32_t n = 1; !stop.load(); ++n)
            {
                // Each image is filled with the low byte of its number, so image 300 is all 44.
                // Neighbouring images differ in every pixel, and a mixture of two shows up. The
                // image goes before its record, so a frame has one to take.
                Image(Message(UsbMessageId::CameraImage, ImagePayload(n, static_cast<uint8_t>(n))));
                Record(n);
            }
        });
    uint32_t grabbed = 0;
    uint32_t torn = 0;
    for (uint32_t grabs = 0; grabbed < kFrames && grabs < kMostGrabs; ++grabs)
    {
        // Failed grabs and frames without an image use up `grabs` but not `grabbed`, so the loop
        // ends even when nothing useful arrives.
        if (!m_camera->GrabFrame(m_frame) || m_frame.m_imageNumber == 0)
            continue;
        ++grabbed;
        const uint8_t fill = static_cast<uint8_t>(m_frame.m_imageNumber);
        const uint8_t* pixels = m_frame.m_secondBuffer.get();
        if (!std::all_of(pixels, pixels + 128, [&](uint8_t p) { return p == fill; }))
            ++torn;
    }
    // Must come before the join, because the writer loops until it sees the flag.
    stop = true;
    tracker.join();
    EXPECT_EQ(grabbed, kFrames);
    EXPECT_EQ(torn, 0u);
}

TEST_F(UsbCameraIncoming, ResumeMakesTheNextGrabReconnect)
{
    Record(1);
    // The callback only notes the resume and reports success. The reconnecting is left to the next
    // grab, which gives no frame even though record 1 is waiting.
    EXPECT_TRUE(DormexCallback(m_camera.get(), static_cast<uint32_t>(DormexCallbackCode::Resumed)));
    EXPECT_FALSE(m_camera->GrabFrame(m_frame)) << "reconnecting gives no frame";
    // A code that the callback does not know is answered with false.
    EXPECT_FALSE(DormexCallback(m_camera.get(), 99));
}

TEST_F(UsbCameraIncoming, WakeWindowCallsSucceedOnlyWhenTheTrackerAnswered)
{
    EXPECT_TRUE(DormexCallback(m_camera.get(), static_cast<uint32_t>(DormexCallbackCode::DisplayOff)));
    // Constructed but never connected, so there is no tracker that could answer and each of the
    // three codes must report failure.
    VDCamera_Smart closed("USB Camera", nullptr);
    for (DormexCallbackCode code :
         {DormexCallbackCode::DisplayOff, DormexCallbackCode::DisplayOnWhileAsleep, DormexCallbackCode::Status})
        EXPECT_FALSE(DormexCallback(&closed, static_cast<uint32_t>(code))) << "nothing was sent";
}
} // namespace
} // namespace VDNB2
