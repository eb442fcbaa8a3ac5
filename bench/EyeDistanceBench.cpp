// The eye-distance estimate of one frame with both eyes: two one-variable minimisations along the glint rays.
#include "camera/MetaImage.h"
#include "imageproc/EyeDistanceEstimator.h"
#include "support/faces/FacePipeline.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
using namespace VDNB2;

void BM_EyeDistancesOfAFrame(benchmark::State& state)
{
    // The true glints of a drawn face at 12 px/mm, reported from left to right as the detector does.
    const test::FaceCamera camera{.width = 2048, .height = 1152, .pixelsPerMm = 12.0};
    test::FaceSequence faces(camera, 8);
    std::vector<uint8_t> pixels(std::size_t{camera.width} * camera.height);
    const test::FaceTruth truth = faces.Next(pixels);
    CVdMetaImage frame(static_cast<int32_t>(camera.width), static_cast<int32_t>(camera.height), false);
    test::ReportTrueEyes(frame, truth);
    EyeDistanceEstimator estimator;
    estimator.SetFrameScale(camera.pixelsPerMm, camera.referenceDistanceCm);
    for (auto _ : state)
    {
        estimator.EstimateDistances(frame);
        benchmark::DoNotOptimize(frame.m_leftEye.distance);
        benchmark::DoNotOptimize(frame.m_rightEye.distance);
        frame.m_leftEye.glint1X += 1e-9; // a new input each time
    }
    if (!(frame.m_leftEye.distance > 0.0 && frame.m_rightEye.distance > 0.0))
        state.SkipWithError("the estimate failed");
}
BENCHMARK(BM_EyeDistancesOfAFrame);
} // namespace
