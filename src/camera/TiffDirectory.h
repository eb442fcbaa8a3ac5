#pragma once
// The entries of a TIFF file's first directory: tag, field type and count. libtiff hands out the values of tags
// it does not know in the field type that the file states, so a private tag's values are trusted only after its
// type was checked here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VDNB2
{
enum class TiffFieldType : uint16_t
{
    Short = 3,
    Long = 4,
    Double = 12,
};

struct TiffDirectoryEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
};

/// How a file lays out its directories, from its first bytes.
struct TiffLayout
{
    bool bigEndian = false;
    bool bigTiff = false; ///< 64-bit offsets and counts
    uint64_t firstDirectory = 0;

    std::size_t CountSize() const { return bigTiff ? 8 : 2; }
    std::size_t EntrySize() const { return bigTiff ? 20 : 12; }
};

/// Bytes at the start of a file that ParseTiffHeader needs at most.
inline constexpr std::size_t kTiffHeaderMaxSize = 16;

/// The layout from the header; nothing when the bytes are no TIFF header.
std::optional<TiffLayout> ParseTiffHeader(std::span<const uint8_t> bytes);
/// The number of entries from the count field at the start of a directory.
std::optional<uint64_t> ParseDirectoryCount(std::span<const uint8_t> bytes, const TiffLayout& layout);
/// The entries that follow the count field; stops at the end of the bytes.
std::vector<TiffDirectoryEntry> ParseDirectoryEntries(std::span<const uint8_t> bytes, const TiffLayout& layout);

/// The entries of the first directory of the file; empty when it cannot be read.
std::vector<TiffDirectoryEntry> ReadFirstTiffDirectory(const std::string& path);
} // namespace VDNB2
