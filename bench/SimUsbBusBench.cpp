// The simulated bus's own share of an image's way to the library: the tracker sends one image message and a
// reader takes its packet from the image pipe in reads of 16 KiB. A benchmark of the whole way through the
// library over the bus includes this cost, which a real tracker does not add.
#include "support/sim/SimSendingPeer.h"
#include "support/sim/SimUsbBus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace VDNB2::sim;

constexpr std::size_t kReadSize = 16 * 1024;

void BM_ImageThroughSimulatedBus(benchmark::State& state)
{
    SimUsbBus& bus = SimUsbBus::Instance();
    auto peer = std::make_shared<SimSendingPeer>();
    auto tracker = bus.Plug(peer, {SimTransport::WinUsb, "BENCH001", 0});
    uint32_t error = 0;
    const SimHandle file = bus.OpenFile(bus.InterfacePaths(SimTransport::WinUsb).at(0), error);
    SimHandle usb = 0;
    bus.WinUsbInitialize(file, usb);
    std::vector<uint8_t> image(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> block(kReadSize);
    for (auto _ : state)
    {
        peer->SendImage(image);
        std::size_t left = image.size() + 18;
        while (left > 0)
        {
            uint32_t read = 0;
            if (bus.WinUsbReadPipe(usb, 0x82, block, read) != SimError::Ok)
            {
                state.SkipWithError("the image pipe failed");
                break;
            }
            left -= read;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    bus.WinUsbFree(usb);
    bus.CloseFile(file);
    bus.Remove(tracker);
}
BENCHMARK(BM_ImageThroughSimulatedBus)->RangeMultiplier(2)->Range(1 << 20, 8 << 20)->Unit(benchmark::kMillisecond);
} // namespace
