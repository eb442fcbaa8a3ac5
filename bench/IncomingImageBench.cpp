// A camera image from the image callback into a frame: the camera's image callback (header check, parse, copy
// into a ring slot), a tracking record through the data callback, and the grab (copy from the slot into the
// frame). Compare with BM_MemcpyOfTheImage at the same sizes: the path copies the pixels twice.
#include "camera/MetaImage.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/VDCamera_Smart.h"
#include "support/sim/SimUsbBus.h"
#include "support/sim/SimulatedTracker.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr int32_t kImageWidth = 2048;
constexpr std::size_t kPixelOffset = 176;

void PutU64(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A whole image message of `pixelBytes` pixels, 2048 to a row.
std::vector<uint8_t> ImageMessage(std::size_t pixelBytes)
{
    std::vector<uint8_t> message(kUsbHeaderSize + kPixelOffset + pixelBytes);
    PutU64(message, 8, static_cast<uint64_t>(UsbMessageId::CameraImage));
    PutU64(message, 16, message.size() - kUsbHeaderSize);
    uint8_t* payload = message.data() + kUsbHeaderSize;
    std::vector<uint8_t> fields(kPixelOffset);
    PutU64(fields, 0, 1);
    PutU64(fields, 8, kImageWidth);
    PutU64(fields, 16, pixelBytes / kImageWidth);
    PutU64(fields, 24, std::bit_cast<uint64_t>(1.0));
    PutU64(fields, 128, pixelBytes);
    PutU64(fields, 136, kPixelOffset);
    std::memcpy(payload, fields.data(), fields.size());
    for (std::size_t i = 0; i < pixelBytes; ++i)
        payload[kPixelOffset + i] = static_cast<uint8_t>(i * 7);
    return message;
}

std::vector<uint8_t> RecordMessage(std::size_t pixelBytes)
{
    std::vector<uint8_t> message(kUsbHeaderSize + 288);
    PutU64(message, 8, static_cast<uint64_t>(UsbMessageId::TrackingRecord));
    PutU64(message, 16, 288);
    PutU64(message, kUsbHeaderSize + 8, kImageWidth);
    PutU64(message, kUsbHeaderSize + 16, pixelBytes / kImageWidth);
    PutU64(message, kUsbHeaderSize + 272, std::bit_cast<uint64_t>(1.0));
    return message;
}

// A tracker that stands on the bus and says nothing, so that the grab counts one.
// A camera that streams from a simulated tracker which sends nothing of its own accord, so that the grab
// neither reconnects nor meets messages other than ours. False when it could not be set up.
bool StartQuietCamera(const char* serial, sim::PluggedSimTracker& tracker, std::unique_ptr<VDCamera_Smart>& camera)
{
    tracker = sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), {sim::SimTransport::WinUsb, serial, 0});
    tracker.tracker->SetStream({0.0, 0.0, false});
    VDCamera_Smart enumerator("USB Camera", nullptr);
    DeviceDescriptor descriptors[4];
    uint32_t count = 4;
    if (!enumerator.Enumerate(descriptors, &count))
        return false;
    camera = std::make_unique<VDCamera_Smart>("USB Camera", serial);
    return camera->Start();
}

void BM_ImageCallbackIntoFrame(benchmark::State& state)
{
    const auto pixelBytes = static_cast<std::size_t>(state.range(0));
    const auto image = ImageMessage(pixelBytes);
    const auto record = RecordMessage(pixelBytes);
    sim::PluggedSimTracker tracker;
    std::unique_ptr<VDCamera_Smart> started;
    if (!StartQuietCamera("BENCH0001", tracker, started))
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
