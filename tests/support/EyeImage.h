#pragma once
// A synthetic grey eye image and the ".raw" file that carries one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VDNB2::test
{
struct GreyImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; ///< row after row from the top
};

/// Skin-grey background with two eyes 6.3 cm apart at `pixelsPerCm`: a dark pupil of 4 mm with two small
/// bright glints each.
GreyImage MakeEyeImage(uint32_t width, uint32_t height, float pixelsPerCm);

/// A ".raw" file: width, height, resolution (pixels per cm, 32-bit float) and a reserved 0, each 4 bytes
/// little-endian, then the pixels. `pixelsOmitted` leaves that many bytes off the end.
std::vector<uint8_t> MakeRawFile(const GreyImage& image, float pixelsPerCm, std::size_t pixelsOmitted = 0);
} // namespace VDNB2::test
