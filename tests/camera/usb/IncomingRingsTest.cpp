#include "camera/usb/IncomingRings.h"
#include "IncomingWire.h"
#include "camera/usb/TrackingRecordQueue.h"
#include "camera/usb/UsbIncomingParser.h"
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2
{
namespace
{
FrameResultRecord NumberedRecord(uint32_t number)
{
    FrameResultRecord record{};
    record.frame.frameNumber = number;
    return record;
}

TEST(TrackingRecordQueue, KeepsTheNewestThirtyInOrder)
{
    TrackingRecordQueue queue;
    EXPECT_FALSE(queue.TakeOldest(0)) << "nothing queued";
    for (uint32_t n = 1; n <= 31; ++n)
        ASSERT_TRUE(queue.Push(NumberedRecord(n)));
    EXPECT_EQ(queue.Size(0), 30u);
    for (uint32_t n = 2; n <= 31; ++n)
    {
        auto record = queue.TakeOldest(0);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->frame.frameNumber, n);
    }
    EXPECT_EQ(queue.RecordReady().Wait(0), platform::WaitResult::Timeout) << "reset once the queue is empty";
    EXPECT_FALSE(queue.TakeOldest(0));
}

TEST(RingIndices, WriterSkipsTheSlotAtTheReadIndex)
{
    RingIndices indices;
    EXPECT_TRUE(indices.IsEmpty());
    std::vector<int32_t> written;
    for (int i = 0; i < 4; ++i)
        written.push_back(indices.AdvanceWrite());
    EXPECT_EQ(written, (std::vector<int32_t>{0, 1, 2, 0}));
    indices.read = 1;
    written.clear();
    for (int i = 0; i < 4; ++i)
        written.push_back(indices.AdvanceWrite());
    EXPECT_EQ(written, (std::vector<int32_t>{2, 0, 2, 0})) << "slot 1 is the reader's";
}

// Metrics whose 4 x 2 data bytes all hold `fill`.
test::Payload MetricsWith(uint8_t fill)
{
    test::Payload p(240);
    p.U64(0, fill).U64(24, 4).U64(32, 2).U64(192, 232);
    for (std::size_t i = 0; i < 8; ++i)
        p.Fill(232 + i, 1, fill);
    return p;
}

void StoreMetrics(MetricsRing& ring, uint8_t fill)
{
    const test::Payload payload = MetricsWith(fill);
    auto metrics = ParseImageMetrics(payload.Bytes());
    ASSERT_TRUE(metrics);
    ASSERT_TRUE(StoreImageMetrics(ring, *metrics));
}

TEST(MetricsRing, DataOfTheRecordHandedOutStayUntilTheNextRead)
{
    MetricsRing ring;
    MetricsRecord record{};
    EXPECT_EQ(ReadNewestMetrics(ring, 0, record), NB_ERROR_TIMEOUT) << "nothing came yet";

    StoreMetrics(ring, 1);
    ASSERT_EQ(ReadNewestMetrics(ring, 0, record), NB_OK);
    EXPECT_EQ(record.fields[0], 1u);
    ASSERT_NE(record.data, nullptr);
    EXPECT_EQ(record.dataCapacity, kRingSlotInitialCapacity);

    for (uint8_t fill = 2; fill <= 5; ++fill)
        StoreMetrics(ring, fill);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(record.data[i], 1) << "the writer must keep off the slot that was read";

    MetricsRecord newest{};
    ASSERT_EQ(ReadNewestMetrics(ring, 0, newest), NB_OK);
    EXPECT_EQ(newest.fields[0], 5u);
    EXPECT_EQ(newest.data[0], 5);
    EXPECT_EQ(ReadNewestMetrics(ring, 0, newest), NB_ERROR_TIMEOUT) << "the event is taken by the read";
}

TEST(MetricsRing, EmptiedRingHoldsNothing)
{
    MetricsRing ring;
    StoreMetrics(ring, 1);
    EmptyRing(ring, 0);
    ring.newData.Set();
    MetricsRecord record{};
    EXPECT_EQ(ReadNewestMetrics(ring, 0, record), NB_ERROR_FAILED);
}

TEST(MetricsRing, EmptyingForgetsWhatCameButKeepsTheSlotThatWasRead)
{
    MetricsRing ring;
    StoreMetrics(ring, 1);
    MetricsRecord record{};
    ASSERT_EQ(ReadNewestMetrics(ring, 0, record), NB_OK);
    StoreMetrics(ring, 2);

    EmptyRing(ring, 0);
    MetricsRecord none{};
    EXPECT_EQ(ReadNewestMetrics(ring, 0, none), NB_ERROR_TIMEOUT) << "what came before is no news";

    for (uint8_t fill = 3; fill <= 6; ++fill)
        StoreMetrics(ring, fill);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(record.data[i], 1) << "the writer must keep off the slot that was read";
    ASSERT_EQ(ReadNewestMetrics(ring, 0, none), NB_OK);
    EXPECT_EQ(none.data[0], 6) << "what came after the switch is read";
}

void StoreSharpness(SharpnessRing& ring, uint64_t value, std::size_t count)
{
    IncomingSharpness sharpness;
    sharpness.value = value;
    sharpness.records.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        sharpness.records[i].value = static_cast<double>(i);
    ASSERT_TRUE(StoreSharpnessRecords(ring, std::move(sharpness)));
    ring.newData.Set();
}

TEST(SharpnessRing, EmptyingForgetsWhatCame)
{
    SharpnessRing ring;
    StoreSharpness(ring, 4, 2);
    EmptyRing(ring, 0);
    uint64_t value = 0;
    std::array<SharpnessRecord, 2> records{};
    uint32_t count = 2;
    EXPECT_EQ(ReadNewestSharpness(ring, 0, &value, records.data(), &count), NB_ERROR_TIMEOUT);
}

TEST(SharpnessRing, ReaderGetsTheNewestSlotOrTheCountItNeeds)
{
    SharpnessRing ring;
    uint64_t value = 0;
    uint32_t count = 2;
    std::vector<SharpnessRecord> records(5);
    EXPECT_EQ(ReadNewestSharpness(ring, 0, nullptr, records.data(), &count), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ReadNewestSharpness(ring, 0, &value, records.data(), &count), NB_ERROR_TIMEOUT);
    ring.newData.Set();
    EXPECT_EQ(ReadNewestSharpness(ring, 0, &value, records.data(), &count), NB_ERROR_FAILED) << "ring empty";

    StoreSharpness(ring, 7, 1);
    StoreSharpness(ring, 8, 3);
    EXPECT_EQ(ReadNewestSharpness(ring, 0, &value, records.data(), &count), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(value, 0u) << "nothing copied";
    ring.newData.Set();
    count = 5;
    ASSERT_EQ(ReadNewestSharpness(ring, 0, &value, records.data(), &count), NB_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(records[2].value, 2.0);
    EXPECT_EQ(ring.indices.read, ring.indices.write);
}
} // namespace
} // namespace VDNB2
