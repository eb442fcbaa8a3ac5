#include "support/images/EyeImages.h"
#include <algorithm>
#include <cstring>

namespace VDNB2::test
{
namespace
{
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
}
void PatchU32(std::vector<uint8_t>& out, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

enum FieldType : uint16_t
{
    kShort = 3,
    kLong = 4,
    kDouble = 12,
};

struct Entry
{
    uint16_t tag;
    FieldType type;
    std::vector<uint8_t> data; ///< the values, little-endian
    uint32_t count;
};

Entry ShortEntry(uint16_t tag, uint16_t value)
{
    Entry e{tag, kShort, {}, 1};
    PutU16(e.data, value);
    return e;
}
Entry LongsEntry(uint16_t tag, const std::vector<uint32_t>& values)
{
    Entry e{tag, kLong, {}, static_cast<uint32_t>(values.size())};
    for (uint32_t v : values)
        PutU32(e.data, v);
    return e;
}
Entry ShortsEntry(uint16_t tag, const std::vector<uint16_t>& values)
{
    Entry e{tag, kShort, {}, static_cast<uint32_t>(values.size())};
    for (uint16_t v : values)
        PutU16(e.data, v);
    return e;
}
template <class T> std::vector<uint16_t> AsShorts(const std::vector<T>& values)
{
    std::vector<uint16_t> shorts;
    for (T v : values)
        shorts.push_back(static_cast<uint16_t>(v));
    return shorts;
}
Entry DoublesEntry(uint16_t tag, const std::vector<double>& values)
{
    Entry e{tag, kDouble, {}, static_cast<uint32_t>(values.size())};
    for (double v : values)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        PutU64(e.data, bits);
    }
    return e;
}
} // namespace

uint8_t PatternPixel(uint32_t x, uint32_t y)
{
    return static_cast<uint8_t>((x * 7u + y * 13u + (x * y) / 5u) & 0xFFu);
}

std::vector<uint8_t> PatternPixels(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(std::size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[std::size_t{y} * width + x] = PatternPixel(x, y);
    return pixels;
}

std::vector<uint8_t> BuildRawFile(uint32_t width, uint32_t height, float pixelsPerCm,
                                  const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    PutU32(out, width);
    PutU32(out, height);
    uint32_t bits = 0;
    std::memcpy(&bits, &pixelsPerCm, sizeof(bits));
    PutU32(out, bits);
    PutU32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint8_t> BuildTiffFile(const TiffSpec& spec)
{
    const uint32_t bytesPerPixel = spec.samplesPerPixel * spec.bitsPerSample / 8u;
    const uint32_t rowBytes = spec.width * bytesPerPixel;
    std::vector<uint8_t> pixels = spec.pixels;
    if (pixels.empty())
    {
        pixels.resize(std::size_t{rowBytes} * spec.height);
        for (uint32_t y = 0; y < spec.height; ++y)
            for (uint32_t b = 0; b < rowBytes; ++b)
                pixels[std::size_t{y} * rowBytes + b] = PatternPixel(b / bytesPerPixel, y);
    }
    const uint32_t rowsPerStrip =
        spec.rowsPerStrip && *spec.rowsPerStrip > 0 ? std::min(*spec.rowsPerStrip, spec.height) : spec.height;
    const uint32_t stripCount = spec.height == 0 ? 1 : (spec.height + rowsPerStrip - 1) / rowsPerStrip;

    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutU32(out, 0); // offset of the directory, patched below
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    for (uint32_t s = 0; s < stripCount; ++s)
    {
        const uint32_t firstRow = s * rowsPerStrip;
        const uint32_t rows = std::min(rowsPerStrip, spec.height - firstRow);
        stripOffsets.push_back(spec.missingStrip == s ? 0x7FFFFFF0u : static_cast<uint32_t>(out.size()));
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{firstRow} * rowBytes);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(std::size_t{rows} * rowBytes));
        const uint32_t bytes = rows * rowBytes;
        stripByteCounts.push_back(bytes);
    }

    std::vector<Entry> entries;
    entries.push_back(LongsEntry(256, {spec.width}));
    entries.push_back(LongsEntry(257, {spec.height}));
    Entry bits{258, kShort, {}, spec.samplesPerPixel};
    for (uint16_t i = 0; i < spec.samplesPerPixel; ++i)
        PutU16(bits.data, spec.bitsPerSample);
    entries.push_back(bits);
    entries.push_back(ShortEntry(259, 1));                                 // no compression
    entries.push_back(ShortEntry(262, spec.samplesPerPixel == 1 ? 1 : 2)); // black is zero, or RGB
    entries.push_back(LongsEntry(273, stripOffsets));
    entries.push_back(ShortEntry(277, spec.samplesPerPixel));
    if (spec.rowsPerStrip)
        entries.push_back(LongsEntry(278, {*spec.rowsPerStrip}));
    entries.push_back(LongsEntry(279, stripByteCounts));
    if (spec.resolutions)
        entries.push_back(spec.privateTagsAsShorts ? ShortsEntry(65002, AsShorts(*spec.resolutions))
                                                   : DoublesEntry(65002, *spec.resolutions));
    if (spec.values)
        entries.push_back(spec.privateTagsAsShorts ? ShortsEntry(65004, AsShorts(*spec.values))
                                                   : LongsEntry(65004, *spec.values));

    // Values longer than four bytes go after the pixels, each at an even offset.
    std::vector<uint32_t> valueOffsets(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].data.size() <= 4)
            continue;
        if (out.size() % 2 != 0)
            out.push_back(0);
        valueOffsets[i] = static_cast<uint32_t>(out.size());
        out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
    }
    if (out.size() % 2 != 0)
        out.push_back(0);
    PatchU32(out, 4, static_cast<uint32_t>(out.size()));
    PutU16(out, static_cast<uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& e = entries[i];
        PutU16(out, e.tag);
        PutU16(out, e.type);
        PutU32(out, e.count);
        if (e.data.size() <= 4)
        {
            std::vector<uint8_t> inline4 = e.data;
            inline4.resize(4, 0);
            out.insert(out.end(), inline4.begin(), inline4.end());
        }
        else
        {
            PutU32(out, valueOffsets[i]);
        }
    }
    PutU32(out, 0); // no further directory
    return out;
}
} // namespace VDNB2::test
