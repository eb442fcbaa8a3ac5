#include "EyeImage.h"
#include "support/images/EyeImages.h"
#include <algorithm>
#include <cmath>

namespace VDNB2::test
{
namespace
{
constexpr uint8_t kSkin = 150;
constexpr uint8_t kIris = 95;
constexpr uint8_t kPupil = 20;
constexpr uint8_t kGlint = 250;
constexpr float kEyeDistanceCm = 6.3f;
constexpr float kIrisRadiusCm = 0.6f;
constexpr float kPupilRadiusCm = 0.2f;
constexpr float kGlintRadiusCm = 0.03f;
constexpr float kGlintOffsetXCm = 0.08f;
constexpr float kGlintOffsetYCm = 0.05f;

void FillDisc(GreyImage& image, float centreX, float centreY, float radius, uint8_t value)
{
    const float r = std::max(radius, 1.0f);
    const auto clampTo = [](float v, uint32_t size)
    { return static_cast<int64_t>(std::fmin(std::fmax(v, 0.0f), static_cast<float>(size))); };
    for (int64_t y = clampTo(centreY - r, image.height); y < clampTo(centreY + r + 1, image.height); ++y)
    {
        for (int64_t x = clampTo(centreX - r, image.width); x < clampTo(centreX + r + 1, image.width); ++x)
        {
            const float dx = static_cast<float>(x) - centreX;
            const float dy = static_cast<float>(y) - centreY;
            if (dx * dx + dy * dy <= r * r)
            {
                image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] = value;
            }
        }
    }
}
} // namespace

GreyImage MakeEyeImage(uint32_t width, uint32_t height, float pixelsPerCm)
{
    GreyImage image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height, kSkin)};
    const float centreY = static_cast<float>(height) / 2.0f;
    for (const float side : {-0.5f, 0.5f})
    {
        const float centreX = static_cast<float>(width) / 2.0f + side * kEyeDistanceCm * pixelsPerCm;
        FillDisc(image, centreX, centreY, kIrisRadiusCm * pixelsPerCm, kIris);
        FillDisc(image, centreX, centreY, kPupilRadiusCm * pixelsPerCm, kPupil);
        for (const float glintSide : {-1.0f, 1.0f})
        {
            FillDisc(image, centreX + glintSide * kGlintOffsetXCm * pixelsPerCm,
                     centreY - kGlintOffsetYCm * pixelsPerCm, kGlintRadiusCm * pixelsPerCm, kGlint);
        }
    }
    return image;
}

std::vector<uint8_t> MakeRawFile(const GreyImage& image, float pixelsPerCm)
{
    return BuildRawFile(image.width, image.height, pixelsPerCm, image.pixels);
}
} // namespace VDNB2::test
