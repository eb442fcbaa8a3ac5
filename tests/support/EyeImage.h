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

/// The ".raw" file that carries `image` (as BuildRawFile lays it out).
std::vector<uint8_t> MakeRawFile(const GreyImage& image, float pixelsPerCm);
} // namespace VDNB2::test
