// A process killed while it saves a settings file or a calibration file leaves the file that was there or the new
// one, whole: a child saves two contents in turn over one file, and is killed at varied moments.
#include "ApiTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;

constexpr int kKills = 30;
constexpr int kSettingsKeys = 3000;
constexpr std::size_t kCalibrationBytes = 512 * 1024;

/// Writes the sources of the two settings containers: the same keys, and different, long values. Keys are set one
/// call each, which under Wine costs a millisecond, so the children load the containers instead of building them.
bool WriteSettingsSources(const std::string& folder)
{
    for (const char fill : {'a', 'b'})
    {
        const NBSettingsId id = NewSettings();
        for (int i = 0; i < kSettingsKeys; ++i)
        {
            const std::string key = "Key" + std::to_string(10000 + i);
            const std::string value = std::to_string(i) + std::string(80, fill);
            if (NBSettings_SetValueString(id, key.c_str(), value.c_str()) != NB_OK)
                return false;
        }
        if (NBSettings_Save((folder + "/source-" + fill + ".ini").c_str(), id) != NB_OK)
            return false;
    }
    return true;
}

/// One of two settings containers, loaded from its source.
NBSettingsId MakeSettings(char fill, const std::string& folder)
{
    const std::string path = folder + "/source-" + fill + ".ini";
    NBSettingsId id = 0;
    return NBSettings_Load(path.c_str(), &id) == NB_OK ? id : 0;
}

/// One of two calibrations: bytes of a pattern that depends on `fill`, loaded from a file written for it.
NBCalibrationId MakeCalibration(char fill, const std::string& folder)
{
    std::string bytes(kCalibrationBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(fill + i % 31);
    const std::string path = folder + "/source-" + fill + ".bin";
    NBCalibrationId id = 0;
    if (!WriteFileBytes(path, bytes) || NBCalibration_Load(path.c_str(), &id) != NB_OK)
        return 0;
    return id;
}

/// Saves the first or the second content of the kind to `target`.
class Saver
{
public:
    Saver(const std::string& kind, const std::string& folder) : m_settings(kind == "settings")
    {
        if (m_settings)
            m_ids = {MakeSettings('a', folder), MakeSettings('b', folder)};
        else
            m_ids = {MakeCalibration('A', folder), MakeCalibration('B', folder)};
    }
    bool IsReady() const { return m_ids[0] != 0 && m_ids[1] != 0; }
    bool Save(int which, const std::string& target) const
    {
        return (m_settings ? NBSettings_Save(target.c_str(), m_ids[which])
                           : NBCalibration_Save(target.c_str(), m_ids[which])) == NB_OK;
    }

private:
    bool m_settings;
    std::vector<int32_t> m_ids;
};

/// Arguments: the kind, the folder, the file saved to, the file that says the saving has begun.
NB_CHILD_MAIN(SaveInTurns)
{
    if (arguments.size() != 4)
        return 1;
    const Saver saver(arguments[0], arguments[1]);
    if (!saver.IsReady() || !saver.Save(0, arguments[2]) || !WriteFileBytes(arguments[3], "saving"))
        return 2;
    for (int which = 1;; which ^= 1)
        if (!saver.Save(which, arguments[2]))
            return 3;
}

class KilledSave : public ::testing::TestWithParam<const char*>
{
};

TEST_P(KilledSave, LeavesTheOldFileOrTheNewOneWhole)
{
    const std::string kind = GetParam();
    const TempFolder sources;
    const TempFolder folder;
    const std::string target = folder.File("saved.ini");
    const std::string begun = sources.File("begun");

    if (kind == "settings")
    {
        ASSERT_TRUE(WriteSettingsSources(sources.Path()));
    }
    // What each of the two saves writes, one over the other in either order.
    const Saver saver(kind, sources.Path());
    ASSERT_TRUE(saver.IsReady());
    ASSERT_TRUE(saver.Save(0, target));
    const std::string first = ReadFileBytes(target).value_or("");
    ASSERT_TRUE(saver.Save(1, target));
    const std::string second = ReadFileBytes(target).value_or("");
    ASSERT_TRUE(saver.Save(0, target));
    ASSERT_EQ(ReadFileBytes(target).value_or(""), first);
    ASSERT_NE(first, second);
    ASSERT_GT(first.size(), 100000U) << "a save takes long enough to be killed in the middle";

    int leftTemporary = 0;
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill)
    {
        std::remove(begun.c_str());
        {
            ChildProcess child("SaveInTurns", {kind, sources.Path(), target, begun});
            ASSERT_TRUE(child.IsStarted());
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!FileExists(begun))
            {
                ASSERT_FALSE(child.Wait(0).has_value()) << "the child ended before it saved";
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::sleep_for(1ms);
            }
            // Varied moments across a few saves.
            std::this_thread::sleep_for(std::chrono::microseconds(kill * 997 % 20000));
            ASSERT_FALSE(child.Wait(0).has_value()) << "the child stopped saving";
        } // the child is killed here
        const std::string now = ReadFileBytes(target).value_or("<unreadable>");
        EXPECT_TRUE(now == first || now == second) << "kill " << kill << " left " << now.size() << " bytes";
        // Besides the file, at most the one temporary file of an interrupted save.
        const std::vector<std::string> names = ListFolder(folder.Path());
        ASSERT_GE(names.size(), 1U);
        EXPECT_LE(names.size(), 2U) << "kill " << kill;
        for (const std::string& name : names)
            EXPECT_EQ(name.rfind("saved.ini", 0), 0U) << name;
        leftTemporary += names.size() == 2 ? 1 : 0;
    }
    std::cout << kKills << " kills, " << leftTemporary << " in the middle of a save\n";

    // The next save overwrites an interrupted one's temporary file and moves it into place.
    ASSERT_TRUE(saver.Save(1, target));
    EXPECT_EQ(ReadFileBytes(target).value_or(""), second);
    EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"saved.ini"});
}

INSTANTIATE_TEST_SUITE_P(SettingsAndCalibration, KilledSave, ::testing::Values("settings", "calibration"));
} // namespace
} // namespace VDNB2::test
