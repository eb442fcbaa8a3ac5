#include "DeviceFixture.h"

#include "device/DeviceCalls.h"

#include <cstdlib>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
TEST(ApiContextTest, LibraryContextIsMadeOnceForAllThreads)
{
    std::vector<ApiContext*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = GetApiContext(); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (ApiContext* context : seen)
        EXPECT_EQ(context, seen[0]);
}

/// Runs in a child process: the teardown ends the library's context for good.
[[noreturn]] void TearDownBesideARunningDevice(const std::string& image)
{
    ApiContext* api = GetApiContext();
    SystemSettingsRecord system;
    api->Registry().GetSystemSettings(system);
    system.m_SystemPseudoDeviceCount = 1;
    api->Registry().SetSystemSettings(system);
    int32_t count = 1;
    NBDeviceId id = 0;
    if (EnumerateDevices(*api, &count, &id) != NB_OK)
        std::_Exit(2);
    api->Registry().FindThreadModel(id)->EditDeviceSettings(
        [&](DeviceSettingsRecord& settings)
        {
            settings.m_camera.m_DevicePseudoFilePath = image;
            return true;
        });
    if (StartDeviceOrGroup(*api, id) != NB_OK)
        std::_Exit(3);
    // The running thread keeps what it uses; the teardown neither waits for it nor frees it.
    DestroyApiContext();
    if (GetApiContext() != nullptr)
        std::_Exit(4);
    NBFrameRecord frame;
    if (GetDeviceFrame(*api, id, 2000, &frame) != NB_OK)
        std::_Exit(5);
    std::_Exit(0);
}

TEST(ApiContextDeathTest, TeardownBesideARunningDeviceNeitherWaitsNorFreesWhatItUses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const std::string image = WriteImage(folder, "eye.raw", MakeRawImage(32, 24, 100.0F));
    EXPECT_EXIT(TearDownBesideARunningDevice(image), ::testing::ExitedWithCode(0), "");
}
} // namespace
} // namespace VDNB2::test
