// The slicing machinery of both eye detectors beside one memcpy of a 5000 x 2600 image, the unit in which the
// cost of a frame is given: the glint pair search around one pupil at 12 px/mm, and the pupil detector's row
// pass over a whole 5000 x 2600 frame, once dark and empty and once with one dark disc.
#include "camera/MetaImage.h"
#include "imageproc/CRProc.h"
#include "imageproc/PupilProc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr int32_t kWidth = 5000;
constexpr int32_t kHeight = 2600;

std::unique_ptr<CVdMetaImage> Frame(double pixelsPerMm, uint8_t grey)
{
    auto frame = std::make_unique<CVdMetaImage>(kWidth, kHeight, false);
    frame->m_pixelsPerMmX = pixelsPerMm;
    frame->m_pixelsPerMmY = pixelsPerMm;
    frame->m_mmPerPixelX = 1.0 / pixelsPerMm;
    frame->m_mmPerPixelY = 1.0 / pixelsPerMm;
    frame->m_replay = true;
    std::memset(frame->CurrentPixels(), grey, std::size_t{kWidth} * kHeight);
    return frame;
}

void Disc(CVdMetaImage& frame, int32_t cx, int32_t cy, int32_t radius, uint8_t grey)
{
    for (int32_t y = cy - radius; y <= cy + radius; ++y)
    {
        for (int32_t x = cx - radius; x <= cx + radius; ++x)
        {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
            {
                frame.CurrentPixels()[static_cast<std::size_t>(y) * kWidth + x] = grey;
            }
        }
    }
}

void BM_MemcpyOfAFullFrame(benchmark::State& state)
{
    std::vector<uint8_t> from(std::size_t{kWidth} * kHeight, 7);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOfAFullFrame);

void BM_GlintPairAroundOnePupil(benchmark::State& state)
{
    constexpr double kPixelsPerMm = 12.0;
    auto frame = Frame(kPixelsPerMm, 120);
    Disc(*frame, 2500, 1300, 72, 100); // iris
    Disc(*frame, 2500, 1300, 30, 25);  // pupil
    Disc(*frame, 2482, 1312, 5, 255);  // glints 3 mm apart, 1 mm below the pupil centre
    Disc(*frame, 2518, 1312, 5, 255);
    CVdCRProc detector;
    detector.m_frame = frame.get();
    detector.Reset();
    detector.UpdatePixelScale();
    PupilCandidate pupil;
    pupil.x = 2500.0;
    pupil.y = 1300.0;
    for (auto _ : state)
    {
        detector.FindGlintPair(pupil);
        benchmark::DoNotOptimize(detector.m_resultCount);
    }
    if (detector.m_resultCount != 2)
    {
        state.SkipWithError("the glint pair was not found");
    }
}
BENCHMARK(BM_GlintPairAroundOnePupil);

void PupilRowPass(benchmark::State& state, bool withDisc)
{
    auto frame = Frame(12.0, 10);
    if (withDisc)
    {
        Disc(*frame, 2500, 1300, 72, 100);
        Disc(*frame, 2500, 1300, 30, 20);
    }
    auto detector = std::make_unique<CVdPupilProc>();
    detector->m_frame = frame.get();
    detector->m_threshold = 50;
    detector->Reset();
    detector->UpdatePixelScale();
    SliceList& list = detector->m_rowList;
    for (auto _ : state)
    {
        list.firstLine = 0;
        list.lastLine = kHeight - 1;
        list.firstPosition = 0;
        list.lastPosition = kWidth - 1;
        detector->FindBlobs(detector->m_rowPass, CVdPupilProc::kMaxRowBlobs, list, detector->m_rowBlobs.get(), 0, -1);
        benchmark::DoNotOptimize(list.blobCount);
    }
}

void BM_PupilRowPassOverADarkFrame(benchmark::State& state)
{
    PupilRowPass(state, false);
}
BENCHMARK(BM_PupilRowPassOverADarkFrame);

void BM_PupilRowPassOverAFrameWithOneEye(benchmark::State& state)
{
    PupilRowPass(state, true);
}
BENCHMARK(BM_PupilRowPassOverAFrameWithOneEye);
} // namespace
