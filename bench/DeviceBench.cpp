// What idle devices cost: resident memory of enumerated file devices, and the processor time of a started
// device that nobody asks for frames.
#include "device/ApiContext.h"
#include "device/DeviceCalls.h"
#include "device/DeviceLifecycle.h"
#include "device/ThreadModel.h"
#include "settings/DeviceSettingsRecord.h"
#include "settings/SystemSettings.h"

#include "AllocatorRegime.h"
#include "ProcessUsage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace VDNB2;
using bench::ProcessCpuSeconds;
using bench::ResidentBytes;

void SetFileDeviceCount(ApiContext& api, int32_t count)
{
    SystemSettingsRecord system;
    api.Registry().GetSystemSettings(system);
    system.m_SystemPseudoDeviceCount = count;
    api.Registry().SetSystemSettings(system);
}

/// Ten file devices with their three 5000 x 2600 output frames each; the pixel buffers must stay untouched.
void BM_ResidentMemoryOfTenIdleFileDevices(benchmark::State& state)
{
    // Reused heap memory must be cleared for a calloc, which makes every page resident. Windows serves blocks
    // this large from fresh pages always, which stay untouched until they are written.
    const bench::AllocatorRegime regime(bench::LargeBlocks::FreshPages);
    double added = 0.0;
    for (auto _ : state)
    {
        auto api = std::make_unique<ApiContext>();
        SetFileDeviceCount(*api, 10);
        const double before = ResidentBytes();
        DeviceEnumerate(*api);
        added = std::max(added, ResidentBytes() - before);
        benchmark::DoNotOptimize(api->Registry().GetDeviceIds());
    }
    state.counters["added_MB_most"] = added / (1024.0 * 1024.0);
    state.counters["baseline_MB"] = 20.0;
}
BENCHMARK(BM_ResidentMemoryOfTenIdleFileDevices)->Iterations(3)->Unit(benchmark::kMillisecond);

/// A started file device that receives no frame requests, watched for two seconds of wall time.
void BM_ProcessorTimeOfAStartedIdleDevice(benchmark::State& state)
{
    const std::string image = "/tmp/nb2-bench-idle.raw";
    {
        std::vector<char> bytes(16 + 64 * 48, 0);
        const uint32_t header[4] = {64, 48, 0x42C80000u /* 100.0f */, 0};
        std::memcpy(bytes.data(), header, sizeof header);
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    double percentOfCore = 0.0;
    for (auto _ : state)
    {
        auto api = std::make_unique<ApiContext>();
        SetFileDeviceCount(*api, 1);
        DeviceEnumerate(*api);
        api->Registry().FindThreadModel(1)->EditDeviceSettings(
            [&](DeviceSettingsRecord& settings)
            {
                settings.m_camera.m_DevicePseudoFilePath = image;
                return true;
            });
        if (StartDeviceOrGroup(*api, 1) != NB_OK)
        {
            state.SkipWithError("the file device did not start");
            break;
        }
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = ProcessCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        percentOfCore = 100.0 * cpu / wall;
        StopAllDevices(*api);
    }
    std::remove(image.c_str());
    state.counters["cpu_percent_of_core"] = percentOfCore;
    state.counters["baseline_percent"] = 1.0;
}
BENCHMARK(BM_ProcessorTimeOfAStartedIdleDevice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
