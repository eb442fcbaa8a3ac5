#include "DeviceTestBench.h"
#include "device/DeviceCalls.h"
#include "device/DeviceGroups.h"
#include "device/DeviceSettingsApply.h"
#include "device/Indicators.h"
#include "device/SystemSettingsApply.h"
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace VDNB2
{
namespace
{
/// Runs each body the given number of times on a thread of its own, all at once; each result must be allowed.
void RunTogether(int rounds, const std::vector<std::pair<std::function<NBErrorCode()>, std::set<NBErrorCode>>>& bodies)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (const auto& [body, allowed] : bodies)
    {
        threads.emplace_back(
            [&, rounds]
            {
                while (!go.load())
                {
                    std::this_thread::yield();
                }
                for (int i = 0; i < rounds; ++i)
                {
                    const NBErrorCode result = body();
                    EXPECT_TRUE(allowed.count(result) == 1) << "result " << result;
                }
            });
    }
    go.store(true);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

TEST(GroupsConcurrency, GroupFramesImportsMembershipAndIndicatorsMayRunBesideEachOther)
{
    test::DeviceTestBench bench;
    ApiContext& api = bench.Api();
    const std::vector<NBDeviceId> devices = bench.FileDevices(3);
    NBDeviceGroupId group = 0;
    ASSERT_EQ(DeviceGroupCreate(api, &group), NB_OK);
    for (const NBDeviceId device : devices)
    {
        ASSERT_EQ(DeviceGroupAddDevice(api, group, device), NB_OK);
    }
    ASSERT_EQ(StartDeviceOrGroup(api, group), NB_OK);
    const NBSettingsId deviceSettings = bench.Settings({{"DeviceExposure", "10"}});
    const NBSettingsId systemSettings = bench.Settings({{"SystemLogMaxFileCount", "2"}});

    const auto frame = [&]
    {
        NBFrameRecord record{};
        return GetDeviceFrame(api, group, 0, &record);
    };
    const auto frames = [&]
    {
        NBFrameRecord records[3]{};
        int32_t count = 3;
        return DeviceGroupGetFrames(api, group, 1000, &count, records);
    };
    std::atomic<int> exposure{10};
    const auto import = [&]
    {
        const double value = ++exposure;
        bench.Registry().SetSettingValue(deviceSettings, "DeviceExposure", NB_SETTING_DOUBLE, &value);
        return ImportDeviceSettings(api, group, deviceSettings);
    };
    const auto membership = [&]
    {
        const NBErrorCode removed = DeviceGroupRemoveDevice(api, group, devices[0]);
        const NBErrorCode added = DeviceGroupAddDevice(api, group, devices[0]);
        return removed != NB_OK ? removed : added;
    };
    const auto indicator = [&] { return SetIndicatorOnDeviceOrGroup(api, group, 5, 1); };
    const auto system = [&]
    {
        const NBErrorCode imported = ImportSystemSettings(api, systemSettings);
        const NBErrorCode exported = ExportSystemSettings(api, systemSettings, HiddenFunctionAddresses{});
        return imported != NB_OK ? imported : exported;
    };

    // Requests for the same member from two threads may have to share one published frame: 9 is no fault then.
    RunTogether(40, {{frame, {NB_OK, NB_ERROR_TIMEOUT}},
                     {frame, {NB_OK, NB_ERROR_TIMEOUT}},
                     {frames, {NB_OK, NB_ERROR_TIMEOUT}},
                     {import, {NB_OK}},
                     {membership, {NB_OK}},
                     {indicator, {NB_OK}},
                     {system, {NB_OK}}});

    int32_t count = 3;
    NBDeviceId members[3] = {};
    EXPECT_EQ(EnumerateGroupDevices(api, group, &count, members), NB_OK);
    EXPECT_EQ(count, 3);
}
} // namespace
} // namespace VDNB2
