#include "TiffFile.h"
#include <algorithm>
#include <cstring>

namespace VDNB2::test
{
namespace
{
enum class TiffType : uint16_t
{
    Short = 3,
    Long = 4,
    Double = 12,
};

enum TiffTag : uint16_t
{
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanarConfiguration = 284,
    kResolutionTag = 65002,
    kValuesTag = 65004,
};

constexpr uint16_t kNoCompression = 1;
constexpr uint16_t kMinIsBlack = 1;
constexpr uint16_t kRgb = 2;
constexpr uint16_t kContiguous = 1;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;
constexpr uint32_t kPastTheEnd = 1u << 20;

struct Entry
{
    uint16_t tag;
    TiffType type;
    std::vector<uint8_t> values; // little-endian, count x size of the type
    uint32_t count;
};

template <typename T> void Append(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T)); // the tests run on little-endian machines only
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

template <typename T> Entry MakeEntry(uint16_t tag, TiffType type, const std::vector<T>& values)
{
    Entry entry{tag, type, {}, static_cast<uint32_t>(values.size())};
    for (const T value : values)
    {
        Append(entry.values, value);
    }
    return entry;
}

template <typename T> void Put(std::vector<uint8_t>& bytes, std::size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}
} // namespace

std::vector<uint8_t> MakeTiffFile(const TiffImage& image)
{
    const std::size_t rowBytes =
        (static_cast<std::size_t>(image.width) * image.samplesPerPixel * image.bitsPerSample + 7) / 8;
    const uint32_t rowsInStrip = image.rowsPerStrip && *image.rowsPerStrip > 0 && *image.rowsPerStrip < image.height
                                     ? *image.rowsPerStrip
                                     : std::max<uint32_t>(image.height, 1);
    const uint32_t stripCount = std::max<uint32_t>((image.height + rowsInStrip - 1) / rowsInStrip, 1);

    // The pixels come first, strip after strip, then the directory and the values that do not fit in it.
    std::vector<uint8_t> bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    for (uint32_t strip = 0; strip < stripCount; ++strip)
    {
        const uint32_t rows = std::min(rowsInStrip, image.height - strip * rowsInStrip);
        const std::size_t begin = strip * rowsInStrip * rowBytes;
        const std::size_t size = rows * rowBytes;
        offsets.push_back(static_cast<uint32_t>(bytes.size()));
        counts.push_back(static_cast<uint32_t>(size));
        for (std::size_t i = begin; i < begin + size; ++i)
        {
            bytes.push_back(i < image.pixels.size() ? image.pixels[i] : 0);
        }
    }
    if (image.lastStripMissing)
    {
        offsets.back() = kPastTheEnd;
    }
    if (bytes.size() % 2 != 0)
    {
        bytes.push_back(0);
    }

    std::vector<Entry> entries{
        MakeEntry<uint32_t>(kImageWidth, TiffType::Long, {image.width}),
        MakeEntry<uint32_t>(kImageLength, TiffType::Long, {image.height}),
        MakeEntry(kBitsPerSample, TiffType::Short, std::vector<uint16_t>(image.samplesPerPixel, image.bitsPerSample)),
        MakeEntry<uint16_t>(kCompression, TiffType::Short, {kNoCompression}),
        MakeEntry<uint16_t>(kPhotometric, TiffType::Short, {image.samplesPerPixel >= 3 ? kRgb : kMinIsBlack}),
        MakeEntry(kStripOffsets, TiffType::Long, offsets),
        MakeEntry<uint16_t>(kSamplesPerPixel, TiffType::Short, {image.samplesPerPixel}),
    };
    if (image.rowsPerStrip)
    {
        entries.push_back(MakeEntry<uint32_t>(kRowsPerStrip, TiffType::Long, {*image.rowsPerStrip}));
    }
    entries.push_back(MakeEntry(kStripByteCounts, TiffType::Long, counts));
    entries.push_back(MakeEntry<uint16_t>(kPlanarConfiguration, TiffType::Short, {kContiguous}));
    if (!image.resolutionTag.empty())
    {
        entries.push_back(MakeEntry(kResolutionTag, TiffType::Double, image.resolutionTag));
    }
    if (!image.valuesTag.empty())
    {
        entries.push_back(MakeEntry(kValuesTag, TiffType::Long, image.valuesTag));
    }

    const std::size_t directory = bytes.size();
    Put(bytes, 4, static_cast<uint32_t>(directory));
    Append(bytes, static_cast<uint16_t>(entries.size()));
    bytes.resize(directory + 2 + entries.size() * kEntrySize);
    Append(bytes, uint32_t{0}); // no further directory
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& entry = entries[i];
        const std::size_t at = directory + 2 + i * kEntrySize;
        Put(bytes, at, entry.tag);
        Put(bytes, at + 2, static_cast<uint16_t>(entry.type));
        Put(bytes, at + 4, entry.count);
        if (entry.values.size() <= 4)
        {
            std::memcpy(bytes.data() + at + 8, entry.values.data(), entry.values.size());
        }
        else
        {
            if (bytes.size() % 8 != 0)
            {
                bytes.resize(bytes.size() + 8 - bytes.size() % 8);
            }
            Put(bytes, at + 8, static_cast<uint32_t>(bytes.size()));
            bytes.insert(bytes.end(), entry.values.begin(), entry.values.end());
        }
    }
    return bytes;
}
} // namespace VDNB2::test
