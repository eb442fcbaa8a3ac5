// A camera image from the image pipe's message into a frame: the image callback's work (header check, parse, copy
// into a ring slot) and the grab's (copy from the slot into the frame). Compare with BM_MemcpyOfTheImage at the
// same sizes: the path copies the pixels twice.
#include "camera/MetaImage.h"
#include "camera/usb/IncomingFrame.h"
#include "camera/usb/IncomingRings.h"
#include "camera/usb/UsbIncomingParser.h"
#include "camera/usb/UsbMessageHeader.h"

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

void BM_ImageMessageIntoFrame(benchmark::State& state)
{
    const auto pixelBytes = static_cast<std::size_t>(state.range(0));
    const auto message = ImageMessage(pixelBytes);
    ImageRing ring;
    CVdMetaImage frame(kImageWidth, 4096, false);
    FrameResultRecord record{};
    record.frame.width = kImageWidth;
    record.frame.height = static_cast<uint32_t>(pixelBytes / kImageWidth);
    record.frame.imageScale = 1.0f;
    for (auto _ : state)
    {
        auto payload = ExactUsbPayload(message);
        auto image = ParseCameraImage(*payload);
        StoreCameraImage(ring, *image);
        ComposeFrame(record, ring, frame);
        benchmark::DoNotOptimize(frame.m_secondBuffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageMessageIntoFrame)->RangeMultiplier(2)->Range(1 << 20, 8 << 20)->Unit(benchmark::kMillisecond);
} // namespace
