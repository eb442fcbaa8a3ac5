// The pupil detector alone: one run on a dark disc that it tracks, one search of a whole small image, and the
// band search of a large image without eyes. Each reports its time in copies of a 5000 x 2600 image, measured
// by the copy benchmark of the same run ("memcpy units": time / copy time).
#include "camera/MetaImage.h"
#include "imageproc/PupilProc.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr int32_t kLargeWidth = 5000;
constexpr int32_t kLargeHeight = 2600;

struct DiscScene
{
    DiscScene(int32_t width, int32_t height, double pxPerMm, double cx, double cy, double diameter)
        : frame(std::make_unique<CVdMetaImage>(width, height, true))
    {
        frame->m_replay = true;
        frame->m_pixelsPerMmX = frame->m_pixelsPerMmY = pxPerMm;
        frame->m_mmPerPixelX = frame->m_mmPerPixelY = 1.0 / pxPerMm;
        uint8_t* pixels = frame->CurrentPixels();
        uint32_t seed = 7;
        for (int32_t y = 0; y < height; ++y)
        {
            for (int32_t x = 0; x < width; ++x)
            {
                seed = seed * 1664525U + 1013904223U;
                const double d = std::hypot(x - cx, y - cy) - diameter / 2;
                // A soft edge one pixel wide, with a little noise.
                const double cover = d <= -0.5 ? 1.0 : d >= 0.5 ? 0.0 : 0.5 - d;
                const double grey = 110.0 * (1.0 - cover) + 25.0 * cover + ((seed >> 28) & 3);
                pixels[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(grey);
            }
        }
        detector.m_frame = frame.get();
        detector.UpdatePixelScale();
        detector.Reset();
        detector.m_threshold = 60;
    }

    std::unique_ptr<CVdMetaImage> frame;
    CVdPupilProc detector;
};

void BM_CopyLargeImage(benchmark::State& state)
{
    std::vector<uint8_t> from(static_cast<std::size_t>(kLargeWidth) * kLargeHeight, 1);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyLargeImage);

void BM_PupilTrackedAt12PxPerMm(benchmark::State& state)
{
    DiscScene scene(1280, 960, 12.0, 640.3, 480.6, 54.0);
    scene.detector.m_lastRadiusIndex = 6;
    for (auto _ : state)
    {
        scene.detector.Detect(false, 2, 0, 640, 480, PupilCandidate{});
        benchmark::DoNotOptimize(scene.detector.m_candidateCount);
    }
    state.counters["candidates"] = scene.detector.m_candidateCount;
}
BENCHMARK(BM_PupilTrackedAt12PxPerMm);

void BM_PupilWholeImageSearch(benchmark::State& state)
{
    DiscScene scene(640, 480, 7.0, 300.5, 250.2, 35.0);
    for (auto _ : state)
    {
        scene.detector.Detect(false, 0, 4, 0, 0, PupilCandidate{});
        benchmark::DoNotOptimize(scene.detector.m_candidateCount);
    }
    state.counters["candidates"] = scene.detector.m_candidateCount;
}
BENCHMARK(BM_PupilWholeImageSearch);

void BM_PupilBandSearchWithoutEyes(benchmark::State& state)
{
    // No pixel reaches the bright level, so the band search sweeps every row of the band and finds none.
    DiscScene scene(kLargeWidth, kLargeHeight, 12.0, -1000.0, -1000.0, 1.0);
    scene.detector.m_bandTop = 0;
    scene.detector.m_bandBottom = kLargeHeight - 1;
    for (auto _ : state)
    {
        scene.detector.Detect(false, 0, 3, 0, 0, PupilCandidate{});
        benchmark::DoNotOptimize(scene.detector.m_candidateCount);
    }
}
BENCHMARK(BM_PupilBandSearchWithoutEyes);
} // namespace
} // namespace VDNB2
