#pragma once
// The three rings of 3 slots in which a camera keeps the newest images, metrics and sharpness records.
//
// One writer (the image callback) and readers on other threads share a ring under its mutex. The writer never
// fills the slot at the read index, and a reader moves the read index only under the mutex, so the slot a reader
// was handed stays as it was until that reader reads again.
#include "camera/MetaImage.h"
#include "camera/usb/UsbBytes.h"
#include "camera/usb/UsbIncomingParser.h"
#include "camera/usb/UsbIncomingRecords.h"
#include "nimbra2.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VDNB2
{
inline constexpr std::size_t kRingSlotCount = 3;
/// Room of each image and metrics slot's buffer at first; it grows when a message needs more.
inline constexpr std::size_t kRingSlotInitialCapacity = std::size_t{8} * 1024 * 1024;
/// How long the callback and the grab wait for a ring's mutex.
inline constexpr uint32_t kRingLockTimeoutMs = 5000;

/// Read and write index of a ring; -1 while it holds nothing.
struct RingIndices
{
    int32_t read = -1;
    int32_t write = -1;

    /// Moves the write index to the next slot, past the read index, and gives it.
    int32_t AdvanceWrite();
    bool IsEmpty() const { return write < 0; }
    void Clear() { read = write = -1; }
};

/// A slot's bytes: zeroed at first, only ever grown.
class SlotBuffer
{
public:
    explicit SlotBuffer(std::size_t capacity);
    /// Makes room for `size` bytes, keeping nothing of the old contents when it grows; throws std::bad_alloc.
    void Reserve(std::size_t size);
    uint8_t* Data() const { return m_bytes.get(); }
    std::size_t Capacity() const { return m_capacity; }

private:
    PixelBuffer m_bytes;
    std::size_t m_capacity = 0;
};

struct ImageSlot
{
    ImageSlot() { bytes.reserve(kRingSlotInitialCapacity); }

    /// Either the whole message the image came in, or a copy of its pixels alone.
    UsbBytes bytes;
    std::size_t pixelOffset = 0; ///< where the pixels begin in `bytes`
    std::size_t pixelBytes = 0;  ///< fewer than width x height when the tracker sent fewer
    uint32_t imageNumber = 0;
    int32_t width = 0;
    int32_t height = 0;
    RegionRect region; ///< 0, 0, width, height
    EyePositions leftEye;
    EyePositions rightEye;
    ImageEyeState leftState = ImageEyeState::Undetermined;
    ImageEyeState rightState = ImageEyeState::Undetermined;
    std::vector<DetailRecord> details;

    /// The image's pixels, pixelBytes of them.
    std::span<const uint8_t> Pixels() const { return std::span<const uint8_t>(bytes).subspan(pixelOffset, pixelBytes); }

    /// Takes the image and copies its details. When `message` holds the bytes that the image's views point into,
    /// they are swapped with this slot's, which `message` then holds; otherwise the pixels are copied. Throws
    /// std::bad_alloc when the copy cannot grow the slot's bytes.
    void Fill(const IncomingImage& image, UsbBytes* message);
};

struct ImageRing
{
    platform::Mutex mutex;
    RingIndices indices;                         ///< guarded by mutex
    std::array<ImageSlot, kRingSlotCount> slots; ///< guarded by mutex; the slot at the read index by its reader
};

struct MetricsSlot
{
    MetricsSlot();

    SlotBuffer data;
    MetricsRecord record; ///< record.data points at `data`

    /// Takes the metrics: copies their fields, sub-records and data. Throws std::bad_alloc.
    void Fill(const IncomingMetrics& metrics);
};

struct MetricsRing
{
    platform::Event newData{platform::EventReset::Auto, false};
    platform::Event enabled{platform::EventReset::Manual, true};
    platform::Mutex mutex;
    RingIndices indices;                           ///< guarded by mutex
    std::array<MetricsSlot, kRingSlotCount> slots; ///< guarded by mutex
};

struct SharpnessSlot
{
    uint64_t value = 0;
    std::vector<SharpnessRecord> records;
};

struct SharpnessRing
{
    platform::Event newData{platform::EventReset::Auto, false};
    platform::Event enabled{platform::EventReset::Manual, true};
    platform::Mutex mutex;
    RingIndices indices;                             ///< guarded by mutex
    std::array<SharpnessSlot, kRingSlotCount> slots; ///< guarded by mutex
};

/// Keeps a camera image in the next slot of `ring` (see ImageSlot::Fill for `message`, which may be null); false
/// when the ring's mutex was not had in time.
bool StoreCameraImage(ImageRing& ring, const IncomingImage& image, UsbBytes* message = nullptr,
                      uint32_t timeoutMs = kRingLockTimeoutMs);
/// Keeps metrics in the next slot and sets the new-data event; false when the mutex was not had in time.
bool StoreImageMetrics(MetricsRing& ring, const IncomingMetrics& metrics, uint32_t timeoutMs = kRingLockTimeoutMs);
/// Keeps sharpness records in the next slot; false when the mutex was not had in time. Does not set the event.
bool StoreSharpnessRecords(SharpnessRing& ring, IncomingSharpness sharpness, uint32_t timeoutMs = kRingLockTimeoutMs);

/// Empties a ring, as switching its mode does: nothing stored before counts as new. The slot at the read index
/// is kept for its reader.
void EmptyRing(MetricsRing& ring, uint32_t timeoutMs);
void EmptyRing(SharpnessRing& ring, uint32_t timeoutMs);

/// Waits up to `timeoutMs` for new metrics, then copies the newest record into `out` and marks its slot as read,
/// so that the data it points to stay until the next read. The new-data event is not reset.
/// @return NB_ERROR_TIMEOUT when nothing new came or the mutex was not had in time; NB_ERROR_FAILED when the
///         wait failed or the ring holds nothing; NB_OK otherwise
NBErrorCode ReadNewestMetrics(MetricsRing& ring, uint32_t timeoutMs, MetricsRecord& out);

/// Waits up to `timeoutMs` for new sharpness records, then copies the newest slot's value and records.
/// `count` is the room of `records` in records; it becomes the slot's number of records.
/// @return NB_ERROR_INVALID_ARGUMENT when a pointer is missing; NB_ERROR_TIMEOUT when nothing new came or the
///         mutex was not had in time; NB_ERROR_FAILED when the wait failed or the ring holds nothing;
///         NB_ERROR_BUFFER_TOO_SMALL, with nothing copied, when `count` is smaller; NB_OK otherwise
NBErrorCode ReadNewestSharpness(SharpnessRing& ring, uint32_t timeoutMs, uint64_t* value, SharpnessRecord* records,
                                uint32_t* count);
} // namespace VDNB2
