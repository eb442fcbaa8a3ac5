// Calls from several threads at once, on the same devices, group and containers: every call gives one of its
// documented codes (and under the thread sanitizer, no race is reported).
#include "ApiTestSupport.h"
#include "support/HeldFileMoves.h"
#include "support/TempFolder.h"
#include <atomic>
#include <gtest/gtest.h>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace VDNB2::test
{
namespace
{
constexpr int kRounds = 15;

class Outcomes
{
public:
    void Expect(NBErrorCode code, std::initializer_list<NBErrorCode> allowed, const char* call)
    {
        for (NBErrorCode ok : allowed)
            if (code == ok)
                return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_unexpected.push_back(std::string(call) + " gave " + std::to_string(code));
    }
    std::vector<std::string> Unexpected()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_unexpected;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_unexpected;
};

TEST(ConcurrentCalls, CallsFromManyThreadsGiveOnlyTheirDocumentedCodes)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    ASSERT_EQ(ids.size(), 2U);
    const std::string image = EyeImageFile(160, 120);
    for (NBDeviceId id : ids)
        ASSERT_EQ(UseImageFile(id, image), NB_OK);
    NBDeviceGroupId group = 0;
    ASSERT_EQ(NBDeviceGroup_Create(&group), NB_OK);
    ASSERT_EQ(NBDeviceGroup_AddDevice(group, ids[0]), NB_OK);
    ASSERT_EQ(NBDevice_Start(ids[1]), NB_OK);
    const NBSettingsId shared = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(shared, "DevicePseudoFilePath", image.c_str()), NB_OK);
    const NBSettingsId system = NewSettings();
    ASSERT_EQ(NBSettings_SetValueInt(system, "SystemPseudoDeviceCount", 2), NB_OK);
    TempFolder folder;
    const std::string file = folder.File("shared.txt");
    ASSERT_EQ(NBSettings_Save(file.c_str(), shared), NB_OK);

    Outcomes outcomes;
    std::vector<std::thread> threads;
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                outcomes.Expect(NBDevice_Start(ids[0]), {NB_OK}, "NBDevice_Start");
                outcomes.Expect(NBDevice_Stop(ids[0]), {NB_OK}, "NBDevice_Stop");
            }
        });
    threads.emplace_back(
        [&]
        {
            NBFrameRecord frames[2];
            for (int i = 0; i < kRounds; ++i)
            {
                outcomes.Expect(NBDevice_GetFrame(ids[0], 20, &frames[0]), {NB_OK, NB_ERROR_TIMEOUT},
                                "NBDevice_GetFrame");
                outcomes.Expect(NBDevice_GetFrame(ids[1], 1000, &frames[0]), {NB_OK}, "NBDevice_GetFrame(running)");
                int32_t count = 2;
                outcomes.Expect(NBDeviceGroup_GetFrame(group, 20, &count, frames), {NB_OK, NB_ERROR_TIMEOUT},
                                "NBDeviceGroup_GetFrame");
            }
        });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                NBSettingsId copy = 0;
                int32_t value = 0;
                char text[512];
                outcomes.Expect(NBSettings_SetValueInt(shared, "Round", i), {NB_OK}, "NBSettings_SetValueInt");
                outcomes.Expect(NBSettings_GetValueInt(shared, "Round", &value), {NB_OK, NB_ERROR_SETTING_UNAVAILABLE},
                                "NBSettings_GetValueInt");
                outcomes.Expect(NBSettings_Create(shared, &copy), {NB_OK}, "NBSettings_Create");
                NBSettingsId loaded = shared;
                outcomes.Expect(NBSettings_Load(file.c_str(), &loaded), {NB_OK}, "NBSettings_Load");
                outcomes.Expect(NBSettings_GetValueString(shared, "DevicePseudoFilePath", sizeof(text), text), {NB_OK},
                                "NBSettings_GetValueString");
            }
        });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                NBDeviceId found[4];
                int32_t count = 4;
                NBDeviceInfoRecord info;
                NBDeviceStatus status = 0;
                outcomes.Expect(NBDevice_Enumerate(&count, found), {NB_OK}, "NBDevice_Enumerate");
                outcomes.Expect(NBDevice_GetInfo(ids[0], &info), {NB_OK}, "NBDevice_GetInfo");
                outcomes.Expect(NBDevice_GetStatus(ids[0], &status), {NB_OK}, "NBDevice_GetStatus");
                outcomes.Expect(NBDevice_SetIndicator(group, 2, static_cast<uint32_t>(i)), {NB_OK},
                                "NBDevice_SetIndicator");
                outcomes.Expect(NBDevice_ImportSettings(ids[1], shared), {NB_OK}, "NBDevice_ImportSettings");
                outcomes.Expect(NBDeviceGroup_AddDevice(group, ids[1]), {NB_OK}, "NBDeviceGroup_AddDevice");
                outcomes.Expect(NBDeviceGroup_RemoveDevice(group, ids[1]), {NB_OK}, "NBDeviceGroup_RemoveDevice");
                outcomes.Expect(NBAPI_ImportSettings(system), {NB_OK}, "NBAPI_ImportSettings");
                outcomes.Expect(NBAPI_ExportSettings(shared), {NB_OK}, "NBAPI_ExportSettings");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(outcomes.Unexpected(), std::vector<std::string>{});
    EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
}
/// How long a held save is given to reach its file move; a bound for a failure, not a time to wait.
constexpr uint32_t kSaveReachesItsMoveMs = 30000;

TEST(ConcurrentCalls, ASaveOrImportHeldUpInItsWriteKeepsNoOtherContainerWaiting)
{
    TempFolder folder;
    const std::string other = folder.File("other.txt");
    ASSERT_TRUE(WriteFileBytes(other, "[Other] = 5\n"));
    const struct
    {
        const char* name;
        NBErrorCode (*call)(NBSettingsId saved, const std::string& path);
    } cases[] = {
        {"NBSettings_Save",
         [](NBSettingsId saved, const std::string& path) { return NBSettings_Save(path.c_str(), saved); }},
        {"NBAPI_ImportSettings", [](NBSettingsId saved, const std::string&) { return NBAPI_ImportSettings(saved); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NBSettingsId saved = NewSettings();
        ASSERT_EQ(NBSettings_SetValueString(saved, "Held", "1"), NB_OK);
        NBSettingsId used = NewSettings();
        const NBSettingsId usedBefore = used;

        NBErrorCode heldResult = NB_ERROR_FAILED;
        std::optional<std::jthread> caller; // joined after the moves are let go
        HeldFileMoves held;
        caller.emplace([&] { heldResult = c.call(saved, folder.File("saved.txt")); });
        ASSERT_TRUE(held.WaitForHeldMove(kSaveReachesItsMoveMs));

        // Each of these would wait for the registry's settings lock, and fail, if the save kept it.
        EXPECT_EQ(NBSettings_Load(other.c_str(), &used), NB_OK);
        EXPECT_EQ(used, usedBefore);
        int32_t value = 0;
        EXPECT_EQ(NBSettings_GetValueInt(used, "Other", &value), NB_OK);
        EXPECT_EQ(value, 5);
        EXPECT_EQ(NBSettings_SetValueInt(used, "Other", 6), NB_OK);
        NBSettingsId copy = 0;
        EXPECT_EQ(NBSettings_Create(used, &copy), NB_OK);
        EXPECT_EQ(ValueText(copy, "Other"), "6");
        EXPECT_EQ(NBSettings_RemoveSetting(copy, "Other"), NB_OK);
        EXPECT_TRUE(held.WaitForHeldMove(0)) << "the save is still held";

        held.Release();
        caller.reset();
        EXPECT_EQ(heldResult, NB_OK);
    }
}
} // namespace
} // namespace VDNB2::test
