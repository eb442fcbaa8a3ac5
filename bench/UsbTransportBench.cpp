// The connections over the simulated bus of the host build: an image from the tracker to the image callback
// through the WinUSB connection's reader and dispatcher, and what an open connection to an unplugged tracker
// costs in processor time. The bus's own framing and queueing are part of what is measured.
#include "ProcessUsage.h"
#include "camera/usb/KernelUsbConnection.h"
#include "camera/usb/WinUsbConnection.h"
#include "support/sim/SimSendingPeer.h"
#include "support/sim/SimUsbBus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using namespace VDNB2;

/// Counts the messages that reach a callback.
class Arrivals
{
public:
    UsbMessageSink Sink() { return UsbMessageSink{&Arrivals::Take, this}; }
    void WaitFor(uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

private:
    static void Take(std::span<const uint8_t>, void* context, UsbBytes*)
    {
        auto& self = *static_cast<Arrivals*>(context);
        std::lock_guard lock(self.m_mutex);
        ++self.m_count;
        self.m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0; ///< guarded by m_mutex
};

std::shared_ptr<sim::SimTracker> Plug(std::shared_ptr<sim::SimSendingPeer> peer, sim::SimTransport transport)
{
    sim::SimUsbBus::Instance().RemoveAll();
    sim::SimTrackerOptions options;
    options.transport = transport;
    return sim::SimUsbBus::Instance().Plug(std::move(peer), options);
}

/// Sets the connection's callbacks and opens it to the one tracker on the bus; throws when it does not open.
template <class Connection> void OpenWithCallbacks(Connection& connection, Arrivals& data, Arrivals& images)
{
    connection.SetDataCallback(data.Sink());
    connection.SetImageCallback(images.Sink());
    if (connection.Open(0) != NB_OK)
        throw std::runtime_error("the simulated tracker did not open");
}

void BM_ImageThroughWinUsbConnection(benchmark::State& state)
{
    const auto peer = std::make_shared<sim::SimSendingPeer>();
    const auto tracker = Plug(peer, sim::SimTransport::WinUsb);
    Arrivals data;
    Arrivals images;
    WinUsbConnection connection;
    OpenWithCallbacks(connection, data, images);
    const std::vector<uint8_t> image(static_cast<std::size_t>(state.range(0)), 0x5A);
    uint64_t sent = 0;
    for (auto _ : state)
    {
        peer->SendImage(image);
        images.WaitFor(++sent);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    connection.Close();
    sim::SimUsbBus::Instance().RemoveAll();
}
BENCHMARK(BM_ImageThroughWinUsbConnection)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyOfImage(benchmark::State& state)
{
    const std::vector<uint8_t> source(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyOfImage)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

/// Processor time of the whole process per second of wall time while the open connection's tracker is
/// unplugged: "core_share" 0.05 is 5 % of one core.
template <class Connection> void MeasureUnplugged(benchmark::State& state, sim::SimTransport transport)
{
    const auto peer = std::make_shared<sim::SimSendingPeer>();
    const auto tracker = Plug(peer, transport);
    Arrivals data;
    Arrivals images;
    Connection connection;
    OpenWithCallbacks(connection, data, images);
    tracker->Unplug();
    double share = 0;
    for (auto _ : state)
    {
        const double cpuBefore = bench::ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        share = cpu / wall;
    }
    state.counters["core_share"] = share;
    connection.Close();
    sim::SimUsbBus::Instance().RemoveAll();
}

void BM_UnpluggedKernelConnection(benchmark::State& state)
{
    MeasureUnplugged<KernelUsbConnection>(state, sim::SimTransport::KernelDriver);
}
BENCHMARK(BM_UnpluggedKernelConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpluggedWinUsbConnection(benchmark::State& state)
{
    MeasureUnplugged<WinUsbConnection>(state, sim::SimTransport::WinUsb);
}
BENCHMARK(BM_UnpluggedWinUsbConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
