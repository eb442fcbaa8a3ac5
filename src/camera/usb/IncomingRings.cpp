/*
 * Stores parsed camera messages in rings of three slots and gives the newest metrics and sharpness
 * records to readers. A Store function takes the ring's mutex, has AdvanceWrite choose a slot and
 * fills it. A Read function first waits for newData, then takes the mutex and moves the read index
 * to the newest slot. As AdvanceWrite steps over the read index, that slot stays unchanged while
 * newer messages take turns in the other two.
 */
#include "camera/usb/IncomingRings.h"
#include "core/MutexGuard.h"
#include <algorithm>
#include <cstring>

namespace VDNB2
{
// With read = 0 and write = 2 the next slot would be 0, so the writer goes on to 1. One skip is
// enough, as only one slot is barred. An unread slot may be overwritten: the ring keeps the newest
// data, not all of it.
int32_t RingIndices::AdvanceWrite()
{
    int32_t next = (write + 1) % static_cast<int32_t>(kRingSlotCount);
    if (next == read)
        next = (next + 1) % static_cast<int32_t>(kRingSlotCount);
    write = next;
    return write;
}

SlotBuffer::SlotBuffer(std::size_t capacity) : m_bytes(MakeZeroedPixelBuffer(capacity)), m_capacity(capacity) {}

void SlotBuffer::Reserve(std::size_t size)
{
    if (size <= m_capacity)
        return;
    // The capacity is changed only after the allocation, so a throw leaves buffer and capacity
    // matching.
    m_bytes = MakeZeroedPixelBuffer(size);
    m_capacity = size;
}

namespace
{
// True when `part` lies within `whole`. Compared as addresses: the two need not be views of one array.
bool LiesWithin(std::span<const uint8_t> part, std::span<const uint8_t> whole)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    // Written with subtractions so that no address sum can overflow; the first test keeps `at -
    // begin` from wrapping. In a whole of 100 bytes, a part at offset 40 may have 60 bytes but not
    // 61.
    return at >= begin && at - begin <= whole.size() && part.size() <= whole.size() - (at - begin);
}
} // namespace

void ImageSlot::Fill(const IncomingImage& image, UsbBytes* message)
{
    if (message != nullptr && !image.pixels.empty() && LiesWithin(image.pixels, *message))
    {
        // Must be worked out before the swap, after which `message` holds the slot's former bytes.
        pixelOffset = static_cast<std::size_t>(image.pixels.data() - message->data());
        bytes.swap(*message);
    }
    else
    {
        // An image without pixels also comes here and leaves the slot with no bytes and offset 0.
        bytes.assign(image.pixels.begin(), image.pixels.end());
        pixelOffset = 0;
    }
    pixelBytes = image.pixels.size();
    imageNumber = image.imageNumber;
    width = image.width;
    height = image.height;
    region = RegionRect{0, 0, image.width, image.height};
    leftEye = image.leftEye;
    rightEye = image.rightEye;
    leftState = image.leftState;
    rightState = image.rightState;
    details.clear();
    for (std::size_t i = 0; i < image.DetailCount(); ++i)
        details.push_back(ConvertDetailRecord(image, i));
}

MetricsSlot::MetricsSlot() : data(kRingSlotInitialCapacity), record{}
{
    record.data = data.Data();
    record.dataCapacity = data.Capacity();
}

void MetricsSlot::Fill(const IncomingMetrics& metrics)
{
    data.Reserve(metrics.data.size());
    if (!metrics.data.empty())
        std::memcpy(data.Data(), metrics.data.data(), metrics.data.size());
    record.fields = metrics.fields;
    record.subRecordCount = metrics.subRecordCount;
    // Reserve may have replaced the buffer, so pointer and capacity are set anew on each fill.
    record.data = data.Data();
    record.dataCapacity = data.Capacity();
    record.scale = metrics.scale;
    for (std::size_t i = 0; i < kMetricsSubRecordCount; ++i)
    {
        // Slots are reused: without the clearing, sub-records absent from this message would still
        // show those of an earlier one.
        record.subRecords[i].fill(0);
        if (i < metrics.takenSubRecords)
            std::memcpy(record.subRecords[i].data(), metrics.subRecords[i].data(), kMetricsSubRecordSize);
    }
}

bool StoreCameraImage(ImageRing& ring, const IncomingImage& image, UsbBytes* message, uint32_t timeoutMs)
{
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return false;
    ring.slots[static_cast<std::size_t>(ring.indices.AdvanceWrite())].Fill(image, message);
    return true;
}

bool StoreImageMetrics(MetricsRing& ring, const IncomingMetrics& metrics, uint32_t timeoutMs)
{
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return false;
    ring.slots[static_cast<std::size_t>(ring.indices.AdvanceWrite())].Fill(metrics);
    ring.newData.Set();
    return true;
}

bool StoreSharpnessRecords(SharpnessRing& ring, IncomingSharpness sharpness, uint32_t timeoutMs)
{
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return false;
    SharpnessSlot& slot = ring.slots[static_cast<std::size_t>(ring.indices.AdvanceWrite())];
    slot.value = sharpness.value;
    // `sharpness` was passed by value, so its records can be moved into the slot without a copy.
    slot.records = std::move(sharpness.records);
    return true;
}

void EmptyRing(MetricsRing& ring, uint32_t timeoutMs)
{
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return;
    // The read index stays: the block last handed out points into its slot until the next read.
    ring.indices.write = -1;
    // Drops a signal still pending, so that a reader does not wake for data from before the
    // emptying.
    ring.newData.Reset();
}

void EmptyRing(SharpnessRing& ring, uint32_t timeoutMs)
{
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return;
    // The read index stays here too, so if it is 0 the next store goes to slot 1. The slots
    // themselves can be cleared, because ReadNewestSharpness copies the records out and hands out
    // no pointer into them.
    ring.indices.write = -1;
    ring.newData.Reset();
    for (SharpnessSlot& slot : ring.slots)
        slot = SharpnessSlot{};
}

namespace
{
// The wait that both readers begin with.
NBErrorCode WaitForNewData(const platform::Event& newData, uint32_t timeoutMs)
{
    // newData is an auto-reset event, so a successful wait also uses up the signal.
    switch (newData.Wait(timeoutMs))
    {
    case platform::WaitResult::Signaled:
        return NB_OK;
    case platform::WaitResult::Timeout:
        return NB_ERROR_TIMEOUT;
    default:
        return NB_ERROR_FAILED;
    }
}
} // namespace

// The time limit applies to the event and to the mutex separately: with 5000 ms the call can take
// about 10000 ms.
NBErrorCode ReadNewestMetrics(MetricsRing& ring, uint32_t timeoutMs, MetricsRecord& out)
{
    if (NBErrorCode waited = WaitForNewData(ring.newData, timeoutMs); waited != NB_OK)
        return waited;
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return NB_ERROR_TIMEOUT;
    // Possible despite the signal, when EmptyRing ran between the wait and the taking of the
    // mutex.
    if (ring.indices.IsEmpty())
        return NB_ERROR_FAILED;
    // Taking the read index keeps the writer off this slot, and so the data behind out.data, until the next read.
    ring.indices.read = ring.indices.write;
    out = ring.slots[static_cast<std::size_t>(ring.indices.read)].record;
    return NB_OK;
}

NBErrorCode ReadNewestSharpness(SharpnessRing& ring, uint32_t timeoutMs, uint64_t* value, SharpnessRecord* records,
                                uint32_t* count)
{
    if (value == nullptr || records == nullptr || count == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    if (NBErrorCode waited = WaitForNewData(ring.newData, timeoutMs); waited != NB_OK)
        return waited;
    MutexGuard guard(ring.mutex, timeoutMs);
    if (!guard)
        return NB_ERROR_TIMEOUT;
    if (ring.indices.IsEmpty())
        return NB_ERROR_FAILED;
    const SharpnessSlot& slot = ring.slots[static_cast<std::size_t>(ring.indices.write)];
    const auto held = static_cast<uint32_t>(slot.records.size());
    // With room for 4 records and 6 held, `count` becomes 6 to tell the caller the size needed;
    // the read index does not move.
    if (*count < held)
    {
        *count = held;
        return NB_ERROR_BUFFER_TOO_SMALL;
    }
    ring.indices.read = ring.indices.write;
    *count = held;
    *value = slot.value;
    std::copy(slot.records.begin(), slot.records.end(), records);
    return NB_OK;
}
} // namespace VDNB2
