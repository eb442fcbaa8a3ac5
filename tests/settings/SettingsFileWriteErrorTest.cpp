/*
 * A save that breaks off part-way has to report false, keep the old file byte for byte, leave no
 * ".temp" file beside it and leave the container's file name empty; a limit on file size provokes
 * the break.
 */
#include "settings/FileSizeLimit.h"
#include "settings/SettingsContainer.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <string>

namespace VDNB2
{
namespace
{
TEST(SettingsFileWriteError, AWriteThatBreaksOffGivesFalseAndLeavesTheOldFileWhole)
{
    test::TempFolder folder;
    const std::string path = folder.File("settings.txt");
    const std::string original = "// kept\n[A] = 1\n";
    ASSERT_TRUE(test::WriteFileBytes(path, original));
    SettingsContainer container;
    container.SetString("A", std::string(2000, 'v').c_str());
    container.SetString("B", std::string(2000, 'w').c_str());

    bool saved = true;
    bool limited = false;
    {
        const test::FileSizeLimit limit(64);
        limited = limit.IsSet();
        saved = container.SaveFile(path.c_str());
    }
    // Without a limit in force the save could succeed, and the checks below would show nothing.
    ASSERT_TRUE(limited);
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_FALSE(test::FileExists(path + ".temp"));
    EXPECT_EQ(container.GetFileName(), "");
}
} // namespace
} // namespace VDNB2
