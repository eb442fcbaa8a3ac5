// The two-eye pipeline over any image: size down to 1 x 1, any pixel scale and reference distance, the mirror
// flag, any numeric image-processing setting at any value, and pixels from the input, alone or over a drawn
// face. A few frames in a row, so that the tracking paths run too.
#include "support/faces/FacePipeline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using namespace VDNB2;
using namespace VDNB2::test;

constexpr uint32_t kMaxSide = 1024;
constexpr std::size_t kMaxPixels = 640 * 480;
constexpr int kMaxFrames = 4;
constexpr int kMaxSettings = 16;

/// A value that is likely to matter more often than not, or any double at all.
double PickNumber(FuzzedDataProvider& input)
{
    constexpr std::array<double, 13> kNotable{0.0,
                                              -1.0,
                                              1.0,
                                              7.0,
                                              12.0,
                                              60.0,
                                              1e-300,
                                              1e300,
                                              -1e300,
                                              2147483648.0,
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity()};
    if (input.ConsumeBool())
    {
        return input.PickValueInArray(kNotable);
    }
    return input.ConsumeFloatingPoint<double>();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    FaceCamera camera;
    camera.width = input.ConsumeIntegralInRange<uint32_t>(1, kMaxSide);
    camera.height = input.ConsumeIntegralInRange<uint32_t>(1, std::max<uint32_t>(1, kMaxPixels / camera.width));
    camera.height = std::min(camera.height, kMaxSide);
    camera.pixelsPerMm = input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(1, 16) : PickNumber(input);
    camera.referenceDistanceCm = input.ConsumeBool() ? 60.0 : PickNumber(input);
    camera.mirrored = input.ConsumeBool();
    const bool drawFace = input.ConsumeBool();
    const int frames = input.ConsumeIntegralInRange<int>(1, kMaxFrames);

    ImageProcSettings settings = FaceSettings(input.ConsumeIntegralInRange<int32_t>(0, 2));
    settings.m_UseMedianFilter = input.ConsumeBool();
    const std::vector<NumericSetting> fields = NumericSettings(settings);
    const int changes = input.ConsumeIntegralInRange<int>(0, kMaxSettings);
    for (int i = 0; i < changes && !fields.empty(); ++i)
    {
        const std::size_t index = input.ConsumeIntegralInRange<std::size_t>(0, fields.size() - 1);
        fields[index].set(PickNumber(input));
    }
    const std::vector<uint8_t> pattern = input.ConsumeRemainingBytes<uint8_t>();

    FacePipeline run(settings, camera.width, camera.height);
    FaceSequence faces(
        FaceCamera{.width = camera.width,
                   .height = camera.height,
                   .pixelsPerMm = camera.pixelsPerMm > 0.5 && camera.pixelsPerMm < 50.0 ? camera.pixelsPerMm : 7.0,
                   .mirrored = camera.mirrored},
        size);
    const std::size_t pixelCount = std::size_t{camera.width} * camera.height;
    for (int frame = 0; frame < frames; ++frame)
    {
        CVdMetaImage& image = run.Frame();
        SetFaceGeometry(image, camera);
        const std::span<uint8_t> pixels(image.CurrentPixels(), pixelCount);
        if (drawFace)
        {
            faces.Next(pixels);
        }
        // The input's bytes stand in for the picture, shifted by a pixel each frame; over a face they stand
        // once, somewhere, so that the face stays mostly whole.
        if (!pattern.empty() && !drawFace)
        {
            for (std::size_t i = 0; i < pixelCount; ++i)
            {
                pixels[i] = pattern[(i + static_cast<std::size_t>(frame)) % pattern.size()];
            }
        }
        else if (!pattern.empty())
        {
            const std::size_t start = (pattern.size() * 7919u * static_cast<std::size_t>(frame + 1)) % pixelCount;
            const std::size_t count = std::min(pattern.size(), pixelCount - start);
            std::copy_n(pattern.begin(), count, pixels.begin() + static_cast<std::ptrdiff_t>(start));
        }
        run.Process(image);
    }
    return 0;
}
