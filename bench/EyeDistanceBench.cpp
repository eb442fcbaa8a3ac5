// The eye-distance estimate of one frame with both eyes: two one-variable minimisations along the glint rays.
#include "camera/MetaImage.h"
#include "imageproc/EyeDistanceEstimator.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace VDNB2;

void BM_EyeDistancesOfAFrame(benchmark::State& state)
{
    // Two eyes about 63 mm apart at 12 px/mm, glints some 1.5 mm apart, as a face at 60 cm shows them.
    CVdMetaImage frame(1280, 720, false);
    const auto place = [](EyeResultData& eye, double x)
    {
        eye.pupilX = x;
        eye.pupilY = 360.0;
        eye.glint1X = x - 9.0;
        eye.glint1Y = 362.0;
        eye.glint2X = x + 9.0;
        eye.glint2Y = 362.0;
    };
    place(frame.m_leftEye, 640.0 + 378.0);
    place(frame.m_rightEye, 640.0 - 378.0);
    EyeDistanceEstimator estimator;
    estimator.SetFrameScale(12.0, 60.0);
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
