// The glint-pair-first finders alone: both eyes of a full-sensor frame tracked at 12 px/mm, and the whole
// frame searched when it holds no eye. Each result also gives its time in units of one copy of the frame,
// measured in the same run ("memcpy_units").
#include "imageproc/GlintPairFinder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr int32_t kWidth = 5000;
constexpr int32_t kHeight = 2600;
constexpr double kPixelsPerMm = 12.0;
constexpr int32_t kEyeY = 1300;
constexpr int32_t kEyeX[2] = {2125, 2875}; // 62.5 mm apart

using Clock = std::chrono::steady_clock;

/// Skin grey with a little noise; no pixel reaches the bright level.
std::vector<uint8_t> Skin()
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    uint32_t state = 1;
    for (uint8_t& v : pixels)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(140 + (state >> 24) % 20);
    }
    return pixels;
}

void Disc(std::vector<uint8_t>& pixels, double cx, double cy, double r, uint8_t grey)
{
    for (auto y = static_cast<int32_t>(cy - r) - 1; y <= cy + r + 1; ++y)
    {
        for (auto x = static_cast<int32_t>(cx - r) - 1; x <= cx + r + 1; ++x)
        {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            {
                pixels[static_cast<std::size_t>(y) * kWidth + x] = grey;
            }
        }
    }
}

std::vector<uint8_t> TwoEyes()
{
    std::vector<uint8_t> pixels = Skin();
    const double p = kPixelsPerMm;
    for (const int32_t x : kEyeX)
    {
        Disc(pixels, x + 0.3, kEyeY + 0.6, 6.0 * p, 100);
        Disc(pixels, x + 0.3, kEyeY + 0.6, 2.25 * p, 25);
        Disc(pixels, x + 0.3 - 1.2 * p, kEyeY + 0.6 + 0.8 * p, 0.4 * p, 255);
        Disc(pixels, x + 0.3 + 1.2 * p, kEyeY + 0.6 + 0.8 * p, 0.4 * p, 255);
    }
    return pixels;
}

/// Seconds of one copy of the frame.
double CopySeconds(const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> copy(pixels.size());
    constexpr int kCopies = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kCopies; ++i)
    {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kCopies;
}

bool RunFinder(int64_t version, const GrayImageView& image, const GlintFinderScale& scale, const SearchRect& rect,
               bool median, GlintFirstResult& result)
{
    return version == 1 ? ScanGlintPairs(image, scale, rect, median, result)
                        : ScanGlintPairsHough(image, scale, rect, median, result);
}

void Report(benchmark::State& state, Clock::time_point start, double copySeconds)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["memcpy_units"] = seconds / static_cast<double>(state.iterations()) / copySeconds;
}

// Arguments: version (1 or 2), median filter (0 or 1).
void BM_GlintFirstTrackedEyes(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = TwoEyes();
    const GrayImageView image{pixels.data(), kWidth, kHeight};
    const GlintFinderScale scale = MakeGlintFinderScale(kPixelsPerMm, kPixelsPerMm);
    const bool median = state.range(1) != 0;
    // The window of a tracked eye: 30 mm around its last position.
    const auto side = static_cast<int32_t>(30.0 * kPixelsPerMm);
    const double copySeconds = CopySeconds(pixels);
    GlintFirstResult result;
    const auto start = Clock::now();
    for (auto _ : state)
    {
        for (const int32_t x : kEyeX)
        {
            const SearchRect rect{x - side / 2, kEyeY - side / 2, side, side};
            if (!RunFinder(state.range(0), image, scale, rect, median, result))
            {
                state.SkipWithError("an eye was not found");
                return;
            }
            benchmark::DoNotOptimize(result);
        }
    }
    Report(state, start, copySeconds);
}
BENCHMARK(BM_GlintFirstTrackedEyes)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Argument: version. Both eyes' searches over the whole frame.
void BM_GlintFirstFrameWithoutEyes(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = Skin();
    const GrayImageView image{pixels.data(), kWidth, kHeight};
    const GlintFinderScale scale = MakeGlintFinderScale(kPixelsPerMm, kPixelsPerMm);
    const double copySeconds = CopySeconds(pixels);
    GlintFirstResult result;
    const auto start = Clock::now();
    for (auto _ : state)
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            benchmark::DoNotOptimize(RunFinder(state.range(0), image, scale, {0, 0, kWidth, kHeight}, false, result));
        }
    }
    Report(state, start, copySeconds);
}
BENCHMARK(BM_GlintFirstFrameWithoutEyes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
