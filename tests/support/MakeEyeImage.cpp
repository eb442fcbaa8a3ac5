// Writes a synthetic eye image as a ".raw" file: nb_make_eye_image PATH [WIDTH HEIGHT PIXELS_PER_CM]
#include "support/EyeImage.h"
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr uint32_t kDefaultWidth = 1600;
constexpr uint32_t kDefaultHeight = 600;
constexpr float kDefaultPixelsPerCm = 80.0f;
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
    const std::vector<uint8_t> bytes =
        VDNB2::test::MakeRawFile(VDNB2::test::MakeEyeImage(width, height, pixelsPerCm), pixelsPerCm);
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
    std::printf("%s: %u x %u eye image, %.1f pixels per cm\n", argv[1], width, height,
                static_cast<double>(pixelsPerCm));
    return 0;
}
