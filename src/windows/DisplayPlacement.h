#pragma once
// The files in which a display window keeps its place on the screen and the display scale: the system's 44-byte
// window placement followed by the scale as a 4-byte little-endian float, stored as a text stream stores bytes,
// every 0x0A as the pair 0x0D 0x0A. Reading undoes just that; any other byte, 0x1A included, is data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VDNB2
{
/// The system's window placement record, field for field.
struct WindowPlacementRecord
{
    uint32_t length = 0;
    uint32_t flags = 0;
    uint32_t showCommand = 0;
    int32_t minimizedX = 0;
    int32_t minimizedY = 0;
    int32_t maximizedX = 0;
    int32_t maximizedY = 0;
    int32_t normalLeft = 0;
    int32_t normalTop = 0;
    int32_t normalRight = 0;
    int32_t normalBottom = 0;

    bool operator==(const WindowPlacementRecord&) const = default;
};
inline constexpr std::size_t kPlacementRecordSize = 44;
static_assert(sizeof(WindowPlacementRecord) == kPlacementRecordSize);
/// The placement and the scale, before the newline translation.
inline constexpr std::size_t kPlacementFileSize = kPlacementRecordSize + 4;

/// What a placement file holds: the placement when all its bytes are there, the scale when it follows whole and
/// is a finite number.
struct StoredPlacement
{
    std::optional<WindowPlacementRecord> placement;
    std::optional<float> displayScale;
};

/// The bytes of a placement file, newlines translated.
std::vector<uint8_t> EncodePlacementFile(const WindowPlacementRecord& placement, float displayScale);
/// Reads the bytes of a placement file; bytes after the scale are ignored.
StoredPlacement DecodePlacementFile(std::span<const uint8_t> fileBytes);

/// Writes a placement file, replacing any; false when it cannot be written.
bool WritePlacementFile(const std::string& path, const WindowPlacementRecord& placement, float displayScale);
/// Reads a placement file; nothing when it does not open.
std::optional<StoredPlacement> ReadPlacementFile(const std::string& path);
} // namespace VDNB2
