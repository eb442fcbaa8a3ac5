#pragma once
// The ".raw" eye image: a 16-byte little-endian header (width, height, resolution in pixels per cm as a
// 32-bit float, a reserved word) followed by width x height 8-bit grey pixels, row after row from the top.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace VDNB2
{
inline constexpr std::size_t kRawHeaderSize = 16;

struct RawImageHeader
{
    uint32_t width = 0;
    uint32_t height = 0;
    float pixelsPerCm = 0.0f;
    uint32_t reserved = 0;

    /// Bytes of pixels that follow the header.
    uint64_t PixelBytes() const { return uint64_t{width} * height; }
};

/// The header at the start of `bytes`; nothing when fewer than 16 bytes are given.
std::optional<RawImageHeader> ParseRawHeader(std::span<const uint8_t> bytes);
/// True for an image that can be shown: width and height above 0 and a finite resolution above 0.
bool IsUsableRawHeader(const RawImageHeader& header);
} // namespace VDNB2
