// Writes a synthetic infrared face with two eyes as a ".raw" file: nb_make_eye_image PATH [WIDTH HEIGHT PIXELS_PER_CM]
// The face sits at the file camera's default distance, at which the file's resolution holds.
#include "support/EyeImage.h"
#include "support/faces/InfraredFace.h"
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr uint32_t kDefaultWidth = 1280;
constexpr uint32_t kDefaultHeight = 720;
constexpr float kDefaultPixelsPerCm = 70.0f;
constexpr uint64_t kNoiseSeed = 1;

VDNB2::test::GreyImage MakeFaceImage(uint32_t width, uint32_t height, float pixelsPerCm)
{
    VDNB2::test::GreyImage image{width, height, std::vector<uint8_t>(std::size_t{width} * height)};
    const VDNB2::test::FaceCamera camera{.width = width, .height = height, .pixelsPerMm = pixelsPerCm / 10.0};
    VDNB2::test::DrawFace(camera, VDNB2::test::FaceLook{}, VDNB2::test::FacePose{}, kNoiseSeed, image.pixels);
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5)
    {
        std::fprintf(stderr, "usage: nb_make_eye_image PATH [WIDTH HEIGHT PIXELS_PER_CM]\n");
        return 2;
    }
    uint32_t width = kDefaultWidth;
    uint32_t height = kDefaultHeight;
    float pixelsPerCm = kDefaultPixelsPerCm;
    if (argc == 5)
    {
        width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        pixelsPerCm = std::strtof(argv[4], nullptr);
    }
    const std::vector<uint8_t> bytes = VDNB2::test::MakeRawFile(MakeFaceImage(width, height, pixelsPerCm), pixelsPerCm);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr)
    {
        std::fprintf(stderr, "nb_make_eye_image: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        std::fprintf(stderr, "nb_make_eye_image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %u x %u face image, %.1f pixels per cm\n", argv[1], width, height,
                static_cast<double>(pixelsPerCm));
    return 0;
}
