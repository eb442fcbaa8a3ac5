// Starting and stopping devices over and over through the public functions: after the first rounds, which make
// what the library and the system keep for the process, the process comes back to the threads, handles and
// memory it held.
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/ProcessResources.h"
#include "support/SimUsbStandIns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;

constexpr int kWarmUpRounds = 10;
/// A handle or window object kept per round would leave hundreds more; the system makes and frees a few of its
/// own at any moment.
constexpr uint32_t kSlack = 5;
/// A start allocates megabytes of frame buffers, so a buffer kept per round would leave gigabytes; a few hundred
/// bytes kept per round of a thousand still show.
constexpr uint64_t kMemorySlack = 256 * 1024;

/// Waits until the process holds no more than it held before; true when it came back there within ten seconds.
bool ComesBackTo(const ProcessResources& before)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    ProcessResources now = CountProcessResources();
    while (!HoldsNoMoreThan(now, before, kSlack, kMemorySlack))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "before: " << before << "; now: " << now;
            return false;
        }
        std::this_thread::sleep_for(10ms);
        now = CountProcessResources();
    }
    std::cout << "before: " << before << "\nafter:  " << now << "\n";
    return true;
}

/// Runs `rounds` rounds of `cycle` and says how long they took.
template <class Cycle> void Repeat(int rounds, const char* what, Cycle cycle)
{
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds && !::testing::Test::HasFailure(); ++i)
        cycle(i);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::cout << rounds << " " << what << " took " << took.count() << " s\n";
}

// Each runs in a process of its own, whose counts no other test moves.
TEST(StartStopCycles, AThousandCyclesOfAFileDeviceLeaveTheProcessAsItWas)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
    ASSERT_EQ(ids.size(), 1U);
    const NBDeviceId id = ids[0];
    ASSERT_EQ(UseImageFile(id, EyeImageFile(160, 120)), NB_OK);
    const auto cycle = [&](int round)
    {
        ASSERT_EQ(NBDevice_Start(id), NB_OK) << round;
        // Now and then the device must really have run.
        NBFrameRecord frame{};
        if (round % 100 == 0)
        {
            ASSERT_EQ(NBDevice_GetFrame(id, kFrameWaitMs, &frame), NB_OK) << round;
        }
        ASSERT_EQ(NBDevice_Stop(id), NB_OK) << round;
    };
    Repeat(kWarmUpRounds, "warm-up cycles of a file device", cycle);
    const ProcessResources before = CountProcessResources();
    Repeat(1000, "start and stop cycles of a file device", cycle);
    EXPECT_TRUE(ComesBackTo(before));
}

// The windows are left out: opening and closing them a hundred times is counted on its own, and with them a
// cycle of a tracker takes over a second under Wine.
TEST(StartStopCycles, AHundredCyclesOfATrackerLeaveTheProcessAsItWas)
{
    Folders();
    InstallSimUsbStandIns();
    sim::SimTrackingSample sample;
    sample.left.found = true;
    sample.right.found = true;
    const PluggedTracker t = PlugTracker(sim::SimTransport::WinUsb, 4100, sample);
    ASSERT_NE(t.id, 0);
    const auto cycle = [&](int round)
    {
        ASSERT_EQ(NBDevice_Start(t.id), NB_OK) << round;
        NBFrameRecord frame{};
        ASSERT_EQ(NBDevice_GetFrame(t.id, kFrameWaitMs, &frame), NB_OK) << round;
        ASSERT_EQ(NBDevice_Stop(t.id), NB_OK) << round;
    };
    Repeat(kWarmUpRounds, "warm-up cycles of a tracker", cycle);
    const ProcessResources before = CountProcessResources();
    Repeat(100, "start and stop cycles of a tracker", cycle);
    EXPECT_TRUE(ComesBackTo(before));
    sim::SimUsbBus::Instance().RemoveAll();
}
} // namespace
} // namespace VDNB2::test
