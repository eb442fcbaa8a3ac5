// Images and settings far outside what a camera and a sensible user give: the pipeline must neither crash nor
// hang nor read outside the image, and must not find an eye where there is none.
#include "support/faces/FacePipeline.h"
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace VDNB2::test
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class Content
{
    Black,
    White,
    Noise,
    Face,
};

void Fill(std::span<uint8_t> pixels, Content content, const FaceCamera& camera, uint64_t seed)
{
    switch (content)
    {
    case Content::Black:
        std::fill(pixels.begin(), pixels.end(), uint8_t{0});
        break;
    case Content::White:
        std::fill(pixels.begin(), pixels.end(), uint8_t{255});
        break;
    case Content::Noise:
    {
        uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
        for (uint8_t& pixel : pixels)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            pixel = static_cast<uint8_t>(state >> 56);
        }
        break;
    }
    case Content::Face:
    {
        FaceCamera drawn = camera;
        // The scale may be anything; draw the face at a sane one so that there is something eye-like.
        drawn.pixelsPerMm = std::isfinite(camera.pixelsPerMm) && camera.pixelsPerMm > 0.5 && camera.pixelsPerMm < 50
                                ? camera.pixelsPerMm
                                : 4.0;
        FaceSequence faces(drawn, seed);
        faces.Next(pixels);
        break;
    }
    }
}

/// Runs a few frames of `content` at the camera's size and scale; returns whether any eye was found.
bool RunFrames(const ImageProcSettings& settings, const FaceCamera& camera, Content content, int frames = 3)
{
    FacePipeline run(settings, camera.width, camera.height);
    bool found = false;
    for (int frame = 0; frame < frames; ++frame)
    {
        CVdMetaImage& image = run.Frame();
        SetFaceGeometry(image, camera);
        Fill(std::span<uint8_t>(image.CurrentPixels(), std::size_t{camera.width} * camera.height), content, camera,
             static_cast<uint64_t>(frame));
        run.Process(image);
        found = found || image.m_leftEye.found || image.m_rightEye.found;
    }
    return found;
}
} // namespace

TEST(ExtremeInput, TinyAndThinImagesAtAnyScaleFindNoEye)
{
    const std::vector<std::pair<uint32_t, uint32_t>> sizes{{1, 1},  {1, 2},  {2, 1},   {3, 3},    {7, 5},
                                                           {64, 1}, {1, 64}, {16, 16}, {1000, 2}, {2, 700}};
    for (const double pixelsPerMm : {7.0, 0.0, -7.0, 1e-300, 1e300, kNaN, kInfinity})
    {
        for (const auto& [width, height] : sizes)
        {
            for (const Content content : {Content::Black, Content::White, Content::Noise})
            {
                for (const int32_t version : {0, 1, 2})
                {
                    const FaceCamera camera{.width = width, .height = height, .pixelsPerMm = pixelsPerMm};
                    EXPECT_FALSE(RunFrames(FaceSettings(version), camera, content))
                        << width << " x " << height << " at " << pixelsPerMm << " px/mm, content "
                        << static_cast<int>(content) << ", version " << version;
                }
            }
        }
    }
}

TEST(ExtremeInput, FacesAtAbsurdScalesAndReferenceDistances)
{
    for (const double pixelsPerMm : {0.0, -4.0, 1e-6, 0.3, 1e6, kNaN, -kInfinity})
    {
        for (const double reference : {0.0, -60.0, 1e300, kNaN})
        {
            for (const int32_t version : {0, 1, 2})
            {
                FaceCamera camera{.width = 480, .height = 300, .pixelsPerMm = pixelsPerMm};
                camera.referenceDistanceCm = reference;
                RunFrames(FaceSettings(version), camera, Content::Face, 2);
            }
        }
    }
}

namespace
{
// Each version and value is a test of its own, so that the long walk over the fields spreads over the cores.
struct ExtremeValue
{
    double value;
    const char* name;
};
constexpr std::array<ExtremeValue, 8> kExtremeValues{{{0.0, "Zero"},
                                                      {-1.0, "MinusOne"},
                                                      {-1e300, "HugeNegative"},
                                                      {1e300, "Huge"},
                                                      {2147483648.0, "PastInt32"},
                                                      {kNaN, "NaN"},
                                                      {kInfinity, "Infinity"},
                                                      {1e-300, "Tiny"}}};

class ExtremeSetting : public testing::TestWithParam<std::tuple<int32_t, ExtremeValue>>
{
};

std::string ExtremeSettingName(const testing::TestParamInfo<ExtremeSetting::ParamType>& test)
{
    return "Version" + std::to_string(std::get<0>(test.param)) + "_" + std::get<1>(test.param).name;
}
} // namespace

TEST_P(ExtremeSetting, EveryNumericSettingAtTheValue)
{
    // One field at a time, so that an extreme value cannot hide behind a default that stops the work early,
    // and then all of them at once.
    const auto [version, extreme] = GetParam();
    const double value = extreme.value;
    const FaceCamera camera{.width = 320, .height = 200, .pixelsPerMm = 2.5};
    ImageProcSettings probe = FaceSettings(version);
    const std::size_t count = NumericSettings(probe).size();
    ASSERT_GT(count, 50u);
    for (std::size_t index = 0; index < count; ++index)
    {
        ImageProcSettings settings = FaceSettings(version);
        NumericSetting field = NumericSettings(settings)[index];
        field.set(value);
        if (std::string(field.key) == "ImageProcVer")
        {
            continue; // the version stands for the test's one
        }
        SCOPED_TRACE(testing::Message() << field.key << " = " << value << ", version " << version);
        RunFrames(settings, camera, Content::Face, 2);
    }
    ImageProcSettings settings = FaceSettings(version);
    for (const NumericSetting& field : NumericSettings(settings))
    {
        field.set(value);
    }
    SCOPED_TRACE(testing::Message() << "all at " << value);
    RunFrames(settings, camera, Content::Face, 2);
    RunFrames(settings, FaceCamera{.width = 3, .height = 2, .pixelsPerMm = 7.0}, Content::Noise, 2);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, ExtremeSetting,
                         testing::Combine(testing::Values(0, 1, 2), testing::ValuesIn(kExtremeValues)),
                         ExtremeSettingName);
} // namespace VDNB2::test
