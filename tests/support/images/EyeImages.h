#pragma once
// Eye image files for tests, built byte by byte here rather than with any library, so that a wrong offset in
// the reader cannot cancel out against the same mistake in the writer.
#include <cstdint>
#include <optional>
#include <vector>

namespace VDNB2::test
{
/// A grey level that differs from row to row and from column to column, so that a row read into the wrong place
/// shows.
uint8_t PatternPixel(uint32_t x, uint32_t y);
/// width x height pixels of PatternPixel, row after row.
std::vector<uint8_t> PatternPixels(uint32_t width, uint32_t height);

/// A ".raw" file: width, height, resolution (pixels per cm, float) and a reserved word, then the pixels.
std::vector<uint8_t> BuildRawFile(uint32_t width, uint32_t height, float pixelsPerCm,
                                  const std::vector<uint8_t>& pixels);

/// An uncompressed little-endian TIFF file with one image in strips.
struct TiffSpec
{
    TiffSpec(uint32_t w, uint32_t h) : width(w), height(h) {}
    TiffSpec& RowsPerStrip(std::optional<uint32_t> rows)
    {
        rowsPerStrip = rows;
        return *this;
    }
    TiffSpec& Bits(uint16_t bits)
    {
        bitsPerSample = bits;
        return *this;
    }
    TiffSpec& Samples(uint16_t samples)
    {
        samplesPerPixel = samples;
        return *this;
    }
    TiffSpec& Resolutions(std::optional<std::vector<double>> list)
    {
        resolutions = std::move(list);
        return *this;
    }
    TiffSpec& Values(std::vector<uint32_t> list)
    {
        values = std::move(list);
        return *this;
    }
    TiffSpec& PrivateTagsAsShorts()
    {
        privateTagsAsShorts = true;
        return *this;
    }
    TiffSpec& MissingStrip(uint32_t strip)
    {
        missingStrip = strip;
        return *this;
    }

    uint32_t width = 0;
    uint32_t height = 0;
    /// width x height x samples x bits/8 bytes; empty: the pattern, repeated for every sample byte.
    std::vector<uint8_t> pixels;
    /// Nothing: no rows-per-strip tag, and one strip. Values of the height or more also give one strip.
    std::optional<uint32_t> rowsPerStrip;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    std::optional<std::vector<double>> resolutions; ///< private tag 65002 (DOUBLE)
    std::optional<std::vector<uint32_t>> values;    ///< private tag 65004 (LONG)
    /// Writes both private tags as 16-bit values (each value cut to an integer) instead of their own types.
    bool privateTagsAsShorts = false;
    /// This strip's offset points past the end of the file, so that it cannot be read.
    std::optional<uint32_t> missingStrip;
};
std::vector<uint8_t> BuildTiffFile(const TiffSpec& spec);
} // namespace VDNB2::test
