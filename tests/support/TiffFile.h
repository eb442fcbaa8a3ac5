#pragma once
// Little-endian, uncompressed grey TIFF files made byte by byte, so that a reader is checked against bytes it
// did not write itself.
#include <cstdint>
#include <optional>
#include <vector>

namespace VDNB2::test
{
struct TiffImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    /// Row after row from the top, width x height x samples bytes; missing bytes are written as 0.
    std::vector<uint8_t> pixels;
    /// Tag 278; absent writes no tag and one strip. Values of the height or more also give one strip.
    std::optional<uint32_t> rowsPerStrip;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    /// Tag 65002 (doubles, pixels per cm in x and y first); written when not empty.
    std::vector<double> resolutionTag;
    /// Tag 65004 (32-bit values); written when not empty.
    std::vector<uint32_t> valuesTag;
    /// Points the last strip past the end of the file, so that it cannot be read.
    bool lastStripMissing = false;
};

std::vector<uint8_t> MakeTiffFile(const TiffImage& image);
} // namespace VDNB2::test
