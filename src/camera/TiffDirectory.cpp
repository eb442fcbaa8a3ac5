/*
 * Lists tag, type and count of the entries in a TIFF file's first directory, reading the file
 * directly and not through libtiff. ReadFirstTiffDirectory makes three reads, each depending on
 * the one before: the header gives the byte order and the directory's position, the count field
 * gives the number of entries, and that number gives the size of the entry table. The Parse
 * functions work on bytes alone and share the TiffLayout taken from the header. A step that fails
 * ends the work with an empty list.
 */
#include "camera/TiffDirectory.h"
#include "camera/ByteReader.h"
#include "platform/Files.h"
#include <climits>
#include <cstdio>
#include <memory>

namespace VDNB2
{
namespace
{
constexpr uint16_t kClassicMagic = 42;
constexpr uint16_t kBigTiffMagic = 43;
constexpr uint16_t kBigTiffOffsetSize = 8;
constexpr uint64_t kMaxDirectoryEntries = 65535;

struct StreamCloser
{
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The size of `bytes` on entry is the number wanted, on return the number read. A short read still
// gives true, so the parsers must cope with fewer bytes.
bool ReadAt(std::FILE* file, uint64_t offset, std::vector<uint8_t>& bytes)
{
    if (offset > static_cast<uint64_t>(LONG_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    return true;
}
} // namespace

std::optional<TiffLayout> ParseTiffHeader(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 2 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M'))
        return std::nullopt;
    TiffLayout layout;
    layout.bigEndian = bytes[0] == 'M';
    ByteReader reader(bytes, layout.bigEndian);
    reader.Skip(2);
    const auto magic = reader.U16();
    if (magic == kClassicMagic)
    {
        const auto offset = reader.U32();
        if (!offset)
            return std::nullopt;
        layout.firstDirectory = *offset;
        return layout;
    }
    if (magic == kBigTiffMagic)
    {
        layout.bigTiff = true;
        const auto offsetSize = reader.U16();
        const auto reserved = reader.U16();
        const auto offset = reader.U64();
        if (offsetSize != kBigTiffOffsetSize || reserved != 0u || !offset)
            return std::nullopt;
        layout.firstDirectory = *offset;
        return layout;
    }
    return std::nullopt;
}

std::optional<uint64_t> ParseDirectoryCount(std::span<const uint8_t> bytes, const TiffLayout& layout)
{
    ByteReader reader(bytes, layout.bigEndian);
    if (layout.bigTiff)
        return reader.U64();
    const auto count = reader.U16();
    if (!count)
        return std::nullopt;
    return *count;
}

std::vector<TiffDirectoryEntry> ParseDirectoryEntries(std::span<const uint8_t> bytes, const TiffLayout& layout)
{
    std::vector<TiffDirectoryEntry> entries;
    ByteReader reader(bytes, layout.bigEndian);
    // A whole entry must remain, which makes the unchecked dereferences below valid: 2 + 2 + 4 + 4
    // = 12 bytes in classic TIFF, 2 + 2 + 8 + 8 = 20 in BigTIFF. A cut-off last entry is dropped.
    while (reader.Remaining() >= layout.EntrySize())
    {
        TiffDirectoryEntry entry;
        entry.tag = *reader.U16();
        entry.type = *reader.U16();
        entry.count = layout.bigTiff ? *reader.U64() : *reader.U32();
        reader.Skip(layout.bigTiff ? 8 : 4); // the value or its offset
        entries.push_back(entry);
    }
    return entries;
}

std::vector<TiffDirectoryEntry> ReadFirstTiffDirectory(const std::string& path)
{
    std::unique_ptr<std::FILE, StreamCloser> file(platform::OpenStream(path, "rb"));
    if (!file)
        return {};
    std::vector<uint8_t> bytes(kTiffHeaderMaxSize);
    if (!ReadAt(file.get(), 0, bytes))
        return {};
    const auto layout = ParseTiffHeader(bytes);
    if (!layout)
        return {};
    bytes.resize(layout->CountSize());
    if (!ReadAt(file.get(), layout->firstDirectory, bytes))
        return {};
    const auto count = ParseDirectoryCount(bytes, *layout);
    // Only a BigTIFF count can exceed the limit, as a classic one has 16 bits. The cap holds the
    // table to 65535 x 20 = 1310700 bytes.
    if (!count || *count > kMaxDirectoryEntries)
        return {};
    bytes.resize(static_cast<std::size_t>(*count) * layout->EntrySize());
    if (!ReadAt(file.get(), layout->firstDirectory + layout->CountSize(), bytes))
        return {};
    return ParseDirectoryEntries(bytes, *layout);
}
} // namespace VDNB2
