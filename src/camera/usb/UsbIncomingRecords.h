#pragma once
// The records that a tracker's own messages become: the tracking record as it waits for the processing thread,
// and the metrics and sharpness records that the service functions hand to the application as they stand.
#include "nimbra2.h"
#include <array>
#include <cstddef>
#include <cstdint>

namespace VDNB2
{
/// A tracking record as the tracker sent it, laid out as the public frame record, followed by the image-geometry
/// word. Every byte the tracking record does not fill is 0, the image pointer included.
struct FrameResultRecord
{
    NBFrameRecord frame;
    uint32_t imageGeometry; ///< 1: the image's own geometry and eye positions stand over the record's
    uint8_t reserved[4];
};
static_assert(sizeof(FrameResultRecord) == 792);
static_assert(offsetof(FrameResultRecord, frame) == 0);
static_assert(offsetof(FrameResultRecord, imageGeometry) == 784);

/// The image-geometry word that makes the grab take geometry and eye positions from the image.
inline constexpr uint32_t kImageGeometryFromImage = 1;

/// Most sub-records a metrics record carries.
inline constexpr std::size_t kMetricsSubRecordCount = 10;
inline constexpr std::size_t kMetricsSubRecordSize = 48;
inline constexpr std::size_t kMetricsHeaderFieldCount = 23;

/// The newest image-processing metrics of a tracker, copied whole to the application. `data` points into the
/// camera's metrics slot and stays valid until the next metrics read of that camera.
struct MetricsRecord
{
    std::array<uint64_t, kMetricsHeaderFieldCount> fields; ///< the message's first fields, unchanged; 3 and 4
                                                           ///< are the data's width and height
    uint64_t subRecordCount;
    const uint8_t* data; ///< width x height bytes
    uint64_t dataCapacity;
    double scale; ///< the message's value at +224 when its first field is at least 1, else 1.0
    std::array<std::array<uint8_t, kMetricsSubRecordSize>, kMetricsSubRecordCount> subRecords;
};
static_assert(sizeof(MetricsRecord) == 696);
static_assert(offsetof(MetricsRecord, subRecordCount) == 184);
static_assert(offsetof(MetricsRecord, data) == 192);
static_assert(offsetof(MetricsRecord, dataCapacity) == 200);
static_assert(offsetof(MetricsRecord, scale) == 208);
static_assert(offsetof(MetricsRecord, subRecords) == 216);

inline constexpr std::size_t kSharpnessValueCount = 256;

/// One sharpness record of a tracker; the meaning of every field is the tracker's.
struct SharpnessRecord
{
    std::array<uint32_t, 5> fields;
    uint8_t reserved[4];
    double value;
    std::array<float, kSharpnessValueCount> values; ///< as many as the tracker sent, the rest 0
};
static_assert(sizeof(SharpnessRecord) == 1056);
static_assert(offsetof(SharpnessRecord, value) == 24);
static_assert(offsetof(SharpnessRecord, values) == 32);

/// Reports of the tracker's wake feature.
enum class DormexReportCode : uint32_t
{
    Disabled = 1,
    Enabled = 2,
    EnableNotAllowed = 3,
    SleepNotEnabled = 4,
    WakeupEvent = 10,
    SleepEvent = 11,
};

/// What the wake window calls back with.
enum class DormexCallbackCode : uint32_t
{
    DisplayOff = 1,
    DisplayOnWhileAsleep = 2,
    Status = 3,
    Suspending = 4,
    Resumed = 5,
};
} // namespace VDNB2
