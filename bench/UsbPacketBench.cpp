// An image packet as the image pipe reader meets it: reads of 16 KiB appended to a 16 MiB receive buffer,
// parsed after each read, until the payload is taken. Beside it, one memcpy of the same payload.
#include "camera/usb/UsbPacket.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr std::size_t kReadSize = 16 * 1024;
constexpr std::size_t kImagePipeBuffer = 16 * 1024 * 1024;

std::vector<uint8_t> Payload(std::size_t size)
{
    std::vector<uint8_t> payload(size);
    for (std::size_t i = 0; i < size; ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    return payload;
}

void BM_ImagePacketThroughParser(benchmark::State& state)
{
    const auto packet = BuildUsbPacket(Payload(static_cast<std::size_t>(state.range(0))), 3, 0);
    UsbPacketBuffer buffer(kImagePipeBuffer);
    for (auto _ : state)
    {
        std::size_t taken = 0;
        for (std::size_t at = 0; at < packet.size(); at += kReadSize)
        {
            const std::size_t count = std::min(kReadSize, packet.size() - at);
            buffer.Append(std::span<const uint8_t>(packet.data() + at, count));
            while (auto parsed = ParseUsbPacket(buffer))
                taken += parsed->payload.size();
        }
        benchmark::DoNotOptimize(taken);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImagePacketThroughParser)->RangeMultiplier(2)->Range(1 << 20, 8 << 20)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheImage(benchmark::State& state)
{
    const auto payload = Payload(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> target(payload.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), payload.data(), payload.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyOfTheImage)->RangeMultiplier(2)->Range(1 << 20, 8 << 20)->Unit(benchmark::kMillisecond);
} // namespace
