// The shared test support itself: temporary folders, child processes and the known-folder stand-ins.
#include "platform/Files.h"
#include "support/ChildProcess.h"
#include "support/StandIns.h"
#include "support/TempFolder.h"
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace VDNB2::test
{
namespace
{
NB_CHILD_MAIN(EchoArguments)
{
    // The exit code says which argument differs from what the parent sent, 0 when none does.
    const std::vector<std::string> expected{"plain",      "with space",        "quote\"inside",
                                            "trailing\\", "back\\\\slash\\\"", ""};
    if (arguments.size() != expected.size())
    {
        return 100 + static_cast<int>(arguments.size());
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        if (arguments[i] != expected[i])
        {
            return 1 + static_cast<int>(i);
        }
    }
    return 0;
}

NB_CHILD_MAIN(ExitWith)
{
    return std::stoi(arguments.at(0));
}

NB_CHILD_MAIN(WaitForever)
{
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
} // namespace

TEST(TempFolderTest, IsFreshAndGoesWithEverythingInIt)
{
    std::string path;
    {
        TempFolder first;
        TempFolder second;
        path = first.Path();
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_TRUE(ListFolder(first.Path()).empty());
        ASSERT_TRUE(WriteFileBytes(first.File("a.bin"), std::string("x\0y\r\n", 5)));
        ASSERT_TRUE(platform::MakeDirectory(first.File("sub")));
        ASSERT_TRUE(WriteFileBytes((std::filesystem::path(first.File("sub")) / "b").string(), "b"));
        EXPECT_EQ(ReadFileBytes(first.File("a.bin")), std::string("x\0y\r\n", 5));
        EXPECT_EQ(ListFolder(first.Path()), (std::vector<std::string>{"a.bin", "sub"}));
    }
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(ReadFileBytes(path + "/a.bin").has_value());
}

TEST(TempFolderTest, PathsAreTheLibrarysOwn)
{
    TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder.File("seen.txt"), "1"));
    const std::optional<platform::FileAttributes> attributes = platform::ReadFileAttributes(folder.File("seen.txt"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_FALSE(attributes->isDirectory);
}

TEST(ChildProcessTest, ArgumentsArriveUnchanged)
{
    EXPECT_EQ(
        RunChild("EchoArguments", {"plain", "with space", "quote\"inside", "trailing\\", "back\\\\slash\\\"", ""}), 0);
}

TEST(ChildProcessTest, ExitCodeComesBack)
{
    EXPECT_EQ(RunChild("ExitWith", {"42"}), 42);
    EXPECT_EQ(RunChild("ExitWith", {"0"}), 0);
}

TEST(ChildProcessTest, UnknownChildMainFails)
{
    EXPECT_EQ(RunChild("NoSuchChild"), 127);
}

TEST(ChildProcessTest, WaitTimesOutAndTheChildIsKilled)
{
    ChildProcess child("WaitForever");
    ASSERT_TRUE(child.IsStarted());
    EXPECT_FALSE(child.Wait(50).has_value());
}

TEST(KnownFolderStandInsTest, LibraryGetsTheStandInsAndFailuresAndThenTheSystemsFolders)
{
    const std::string systemDesktop = platform::GetFolderPath(platform::KnownFolder::Desktop);
    {
        KnownFolderStandIns standIns;
        const std::pair<KnownFolder, platform::KnownFolder> folders[] = {
            {KnownFolder::CommonAppData, platform::KnownFolder::CommonAppData},
            {KnownFolder::LocalAppData, platform::KnownFolder::LocalAppData},
            {KnownFolder::Desktop, platform::KnownFolder::Desktop},
        };
        for (const auto& [standIn, system] : folders)
        {
            const std::string path = platform::GetFolderPath(system);
            EXPECT_EQ(path, standIns.Path(standIn));
            EXPECT_NE(path, systemDesktop);
            ASSERT_TRUE(WriteFileBytes(standIns.File(standIn, "probe.txt"), "p"));
            EXPECT_TRUE(FileExists(standIns.File(standIn, "probe.txt")));
        }
        standIns.SetFails(KnownFolder::LocalAppData, true);
        EXPECT_EQ(platform::GetFolderPath(platform::KnownFolder::LocalAppData), "");
        EXPECT_NE(platform::GetFolderPath(platform::KnownFolder::Desktop), "");
        standIns.SetFails(KnownFolder::LocalAppData, false);
        EXPECT_EQ(platform::GetFolderPath(platform::KnownFolder::LocalAppData),
                  standIns.Path(KnownFolder::LocalAppData));
    }
    EXPECT_EQ(platform::GetFolderPath(platform::KnownFolder::Desktop), systemDesktop);
}
} // namespace VDNB2::test
