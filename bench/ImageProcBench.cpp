// The two-eye pipeline's time per frame, in units of one memcpy of a 5000 x 2600 image measured in the same
// run: with both eyes tracked on drifting faces at 12 px/mm (in a small and in a full-sensor image), and on a full 5000
// x 2600 frame that holds a face without open eyes. The tracked runs also count the allocations per frame.
#include "AllocationCounter.h"
#include "support/faces/FacePipeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace VDNB2;
using namespace VDNB2::test;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLargeWidth = 5000;
constexpr uint32_t kLargeHeight = 2600;

/// Seconds of one memcpy of a 5000 x 2600 image: the median of a series, after a few copies that warm the
/// pages and the caches.
double MemcpyUnit()
{
    static const double unit = []
    {
        constexpr int kWarmCopies = 5;
        constexpr int kTimedCopies = 31;
        const std::size_t size = std::size_t{kLargeWidth} * kLargeHeight;
        std::vector<uint8_t> from(size, 1);
        std::vector<uint8_t> to(size, 2);
        std::vector<double> times;
        for (int i = 0; i < kWarmCopies + kTimedCopies; ++i)
        {
            from[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
            const auto start = Clock::now();
            std::memcpy(to.data(), from.data(), size);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
            if (i >= kWarmCopies)
            {
                times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }();
    return unit;
}

void BM_MemcpyUnit(benchmark::State& state)
{
    const std::size_t size = std::size_t{kLargeWidth} * kLargeHeight;
    std::vector<uint8_t> from(size, 1);
    std::vector<uint8_t> to(size, 2);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["unit_ms"] = MemcpyUnit() * 1e3;
}
BENCHMARK(BM_MemcpyUnit)->Unit(benchmark::kMillisecond);

/// Frames of one drifting face, each in a frame record of its own, processed forth and back so that the head
/// never jumps.
struct TrackedFaces
{
    static constexpr int kFrames = 24;

    TrackedFaces(int32_t version, uint32_t width, uint32_t height)
        : camera{.width = width, .height = height, .pixelsPerMm = 12.0},
          run(FaceSettings(version), camera.width, camera.height)
    {
        FaceSequence faces(camera, 1234, GlintPlace::InPupil);
        for (int i = 0; i < kFrames; ++i)
        {
            frames.push_back(std::make_unique<CVdMetaImage>(camera.width, camera.height, true));
            SetFaceGeometry(*frames.back(), camera);
            faces.Next(std::span<uint8_t>(frames.back()->CurrentPixels(), std::size_t{camera.width} * camera.height));
        }
    }
    CVdMetaImage& Frame(uint64_t step)
    {
        const uint64_t phase = step % (2 * kFrames - 2);
        return *frames[static_cast<std::size_t>(phase < kFrames ? phase : 2 * kFrames - 2 - phase)];
    }

    FaceCamera camera;
    FacePipeline run;
    std::vector<std::unique_ptr<CVdMetaImage>> frames;
};

void BM_TrackedFrame(benchmark::State& state)
{
    // The same face in a small and in a full-sensor image: a tracked frame costs the same in both.
    const bool large = state.range(1) != 0;
    TrackedFaces faces(static_cast<int32_t>(state.range(0)), large ? kLargeWidth : 2048, large ? kLargeHeight : 1152);
    uint64_t step = 0;
    for (; step < 2 * TrackedFaces::kFrames; ++step)
    {
        faces.run.Process(faces.Frame(step));
    }
    double seconds = 0.0;
    uint64_t frames = 0;
    uint64_t tracked = 0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        CVdMetaImage& frame = faces.Frame(step++);
        const uint64_t allocationsBefore = bench::AllocationCount();
        const auto start = Clock::now();
        faces.run.Process(frame);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        allocations += bench::AllocationCount() - allocationsBefore;
        tracked += frame.m_leftEye.found && frame.m_rightEye.found ? 1 : 0;
        ++frames;
    }
    state.counters["memcpy_units"] = seconds / static_cast<double>(frames) / MemcpyUnit();
    state.counters["both_found"] = static_cast<double>(tracked) / static_cast<double>(frames);
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_TrackedFrame)
    ->ArgNames({"version", "full_sensor"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_LargeFrameWithoutEyes(benchmark::State& state)
{
    const FaceCamera camera{.width = kLargeWidth, .height = kLargeHeight, .pixelsPerMm = 12.0};
    FacePipeline run(FaceSettings(static_cast<int32_t>(state.range(0))), camera.width, camera.height);
    FaceSequence faces(camera, 99);
    faces.Pose().open = {false, false};
    SetFaceGeometry(run.Frame(), camera);
    faces.Next(std::span<uint8_t>(run.Frame().CurrentPixels(), std::size_t{camera.width} * camera.height));
    double seconds = 0.0;
    uint64_t frames = 0;
    uint64_t found = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        run.Process(run.Frame());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        found += run.Frame().m_leftEye.found || run.Frame().m_rightEye.found ? 1 : 0;
        ++frames;
    }
    state.counters["memcpy_units"] = seconds / static_cast<double>(frames) / MemcpyUnit();
    state.counters["eye_found"] = static_cast<double>(found) / static_cast<double>(frames);
}
BENCHMARK(BM_LargeFrameWithoutEyes)->ArgName("version")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

/// A frame that the fuzz target found slow: a 640 x 480 image made of one short row of dark and saturated
/// pixels repeated, so that saturated runs and dark gaps lie everywhere; and the same over a full sensor.
/// Scale 4 px/mm.
void BM_StripedFrame(benchmark::State& state)
{
    const bool large = state.range(1) != 0;
    const FaceCamera camera{
        .width = large ? kLargeWidth : 640, .height = large ? kLargeHeight : 480, .pixelsPerMm = 4.0};
    FacePipeline run(FaceSettings(static_cast<int32_t>(state.range(0))), camera.width, camera.height);
    SetFaceGeometry(run.Frame(), camera);
    constexpr std::array<uint8_t, 9> kPattern{0, 0, 255, 3, 5, 255, 255, 255, 255};
    const std::span<uint8_t> pixels(run.Frame().CurrentPixels(), std::size_t{camera.width} * camera.height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        pixels[i] = kPattern[i % kPattern.size()];
    }
    double seconds = 0.0;
    uint64_t frames = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        run.Process(run.Frame());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++frames;
    }
    state.counters["memcpy_units"] = seconds / static_cast<double>(frames) / MemcpyUnit();
}
BENCHMARK(BM_StripedFrame)
    ->ArgNames({"version", "full_sensor"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
} // namespace
