#include "EyeImage.h"
#include <algorithm>
#include <cmath>
#include <cstring>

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

template <typename T> void Append(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T)); // the tests run on little-endian machines only
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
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

std::vector<uint8_t> MakeRawFile(const GreyImage& image, float pixelsPerCm, std::size_t pixelsOmitted)
{
    std::vector<uint8_t> bytes;
    Append(bytes, image.width);
    Append(bytes, image.height);
    Append(bytes, pixelsPerCm);
    Append(bytes, uint32_t{0});
    const std::size_t kept = image.pixels.size() - std::min(pixelsOmitted, image.pixels.size());
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(kept));
    return bytes;
}
} // namespace VDNB2::test
