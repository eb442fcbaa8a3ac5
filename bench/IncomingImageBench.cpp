// A camera image from the image callback into a frame: the camera's image callback (header check, parse, copy
// into a ring slot), a tracking record through the data callback, and the grab (copy from the slot into the
// frame). Compare with BM_MemcpyOfTheImage at the same sizes: the path copies the pixels twice.
#include "camera/MetaImage.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/QuietTrackerCamera.h"
#include "support/sim/SimTrackerMessages.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr int32_t kImageWidth = 2048;

// A whole image message of `pixelBytes` pixels, 2048 to a row.
std::vector<uint8_t> ImageMessage(std::size_t pixelBytes)
{
    sim::SimImageSample sample;
    sample.imageNumber = 1;
    sample.width = kImageWidth;
    sample.height = static_cast<uint32_t>(pixelBytes / kImageWidth);
    std::vector<uint8_t> pixels(pixelBytes);
    for (std::size_t i = 0; i < pixelBytes; ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    return sim::BuildSimImage(sample, pixels);
}

// A tracking record for an image of `pixelBytes` pixels, 2048 to a row.
std::vector<uint8_t> RecordMessage(std::size_t pixelBytes)
{
    sim::SimTrackingSample sample;
    sample.width = kImageWidth;
    sample.height = static_cast<uint32_t>(pixelBytes / kImageWidth);
    return sim::BuildSimTrackingRecord(sample);
}

void BM_ImageCallbackIntoFrame(benchmark::State& state)
{
    const auto pixelBytes = static_cast<std::size_t>(state.range(0));
    const auto image = ImageMessage(pixelBytes);
    const auto record = RecordMessage(pixelBytes);
    sim::PluggedSimTracker tracker;
    std::unique_ptr<VDCamera_Smart> started;
    if (!test::StartQuietCamera("BENCH0001", tracker, started))
    {
        state.SkipWithError("the camera did not start");
        return;
    }
    {
        VDCamera_Smart& camera = *started;
        CVdMetaImage frame(kImageWidth, 4096, false);
        for (auto _ : state)
        {
            VDCamera_Smart::CallBackImage(image, &camera);
            VDCamera_Smart::CallBackData(record, &camera);
            if (!camera.GrabFrame(frame) || frame.m_imageNumber != 1)
            {
                state.SkipWithError("no frame");
                break;
            }
            benchmark::DoNotOptimize(frame.m_secondBuffer.get());
            benchmark::ClobberMemory();
        }
    }
    started.reset();
    sim::SimUsbBus::Instance().RemoveAll();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageCallbackIntoFrame)->RangeMultiplier(2)->Range(1 << 20, 8 << 20)->Unit(benchmark::kMillisecond);
} // namespace
