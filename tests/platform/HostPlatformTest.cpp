// The host build's own mapping of paths, known folders, libraries, version blocks and processes.
#include "HostPlatform.h"
#include "HostWait.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace VDNB2
{
namespace
{
namespace fs = std::filesystem;

// The controls are set through free functions and outlive the test object. TearDown also runs
// after a failed ASSERT has left a test early, so a folder made to fail or a module made missing
// in one test is not still so in the next.
class HostPlatform : public ::testing::Test
{
protected:
    void TearDown() override { host::ResetControls(); }
};
} // namespace

TEST_F(HostPlatform, DrivePathsGoBelowTheRootAndOthersOnlyGetSlashes)
{
    const std::string root = host::Root();
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(fs::is_directory(root));
    // The drive letter becomes an upper-case folder below the root, so d:\a turns into D/a there.
    // A path without a drive keeps its place and only has its backslashes turned.
    EXPECT_EQ(host::HostPath("C:\\TEMP\\NB2_CE_Function.ini"), root + "/C/TEMP/NB2_CE_Function.ini");
    EXPECT_EQ(host::HostPath("d:\\a"), root + "/D/a");
    EXPECT_EQ(host::HostPath("C:\\"), root + "/C/");
    EXPECT_EQ(host::HostPath("folder\\file.txt"), "folder/file.txt");
    EXPECT_EQ(host::HostPath("/tmp/x\\y"), "/tmp/x/y");

    // The folder is made through its host path and then used through its drive path, so both
    // spellings must lead to the same place on disk.
    fs::create_directories(root + "/C/TEMP");
    // A present 0 is the size of the file this call has just made, which is not the same as an
    // empty optional.
    EXPECT_EQ(platform::SizeOfFileCreatingIt("C:\\TEMP\\made.txt"), std::optional<int64_t>(0));
    EXPECT_TRUE(fs::exists(root + "/C/TEMP/made.txt"));
    EXPECT_TRUE(platform::ReadFileAttributes("C:\\TEMP")->isDirectory);
}

TEST_F(HostPlatform, KnownFoldersLiveBelowTheRootAndCanBeMadeToFail)
{
    const std::string common = platform::GetFolderPath(platform::KnownFolder::CommonAppData);
    EXPECT_EQ(common, host::Root() + "/CommonAppData");
    // Only the one folder fails, and the failure shows as an empty string; Desktop must still
    // answer.
    host::SetKnownFolderFails(host::Folder::CommonAppData, true);
    EXPECT_EQ(platform::GetFolderPath(platform::KnownFolder::CommonAppData), "");
    EXPECT_EQ(platform::GetFolderPath(platform::KnownFolder::Desktop), host::Root() + "/Desktop");
}

TEST_F(HostPlatform, LibtiffIsDebiansAndCanBeMadeMissing)
{
    const platform::Module tiff = platform::Module::Load("libtiff.dll");
    ASSERT_TRUE(tiff.IsLoaded());
    EXPECT_NE(tiff.Find("TIFFOpen"), nullptr);
    // The switch is given in upper case and the load in lower case, so the names have to match
    // without regard to case.
    host::SetModuleMissing("LIBTIFF.DLL", true);
    EXPECT_FALSE(platform::Module::Load("libtiff.dll").IsLoaded());
}

TEST_F(HostPlatform, OwnVersionBlockCarriesTheProductVersion)
{
    const auto block = platform::ReadVersionBlock(platform::ModuleFileName(platform::OwnModuleHandle()));
    const auto translations = platform::VersionTranslations(block);
    ASSERT_EQ(translations.size(), 1u);
    // The pair is language and code page. Written as eight hex digits it gives the 040904b0 that
    // the queries below carry.
    EXPECT_EQ(translations[0], (std::pair<uint16_t, uint16_t>(0x0409, 0x04b0)));
    EXPECT_EQ(platform::VersionString(block, "\\StringFileInfo\\040904b0\\ProductVersion"),
              std::optional<std::string>(NB_PROJECT_VERSION));
    // An entry the block lacks gives an empty optional, not an empty string.
    EXPECT_FALSE(platform::VersionString(block, "\\StringFileInfo\\040904b0\\ProductName").has_value());
}

TEST_F(HostPlatform, FakeProcessesAreListedWithTheirVersionEntries)
{
    host::SetOnlyFakeProcesses(true);
    // No process at all is a present but empty list; a list that could not be read is an empty
    // optional, as checked further down.
    EXPECT_EQ(platform::RunningProcessImages(), std::vector<std::string>{});
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Games\\game.exe", "Game.exe", "Some Game");
    // Added without version names, so its version block has to come back empty below.
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\tool.exe");
    // The comparison is by position, so the fakes must be listed in the order they were added.
    EXPECT_EQ(platform::RunningProcessImages(), (std::vector<std::string>{"\\Device\\HarddiskVolume1\\Games\\game.exe",
                                                                          "\\Device\\HarddiskVolume1\\tool.exe"}));
    host::SetProcessListFails(true);
    EXPECT_FALSE(platform::RunningProcessImages().has_value());
    host::SetProcessListFails(false);

    const auto block = platform::ReadVersionBlock("\\Device\\HarddiskVolume1\\Games\\game.exe");
    ASSERT_EQ(platform::VersionTranslations(block).size(), 1u);
    // The upper-case B0 and the lower-case entry name check that the lookup ignores case.
    EXPECT_EQ(platform::VersionString(block, "\\StringFileInfo\\040904B0\\originalfilename"),
              std::optional<std::string>("Game.exe"));
    EXPECT_EQ(platform::VersionString(block, "\\StringFileInfo\\040904b0\\ProductName"),
              std::optional<std::string>("Some Game"));
    EXPECT_TRUE(platform::ReadVersionBlock("\\Device\\HarddiskVolume1\\tool.exe").empty());

    host::SetOnlyFakeProcesses(false);
    // Both fakes are still registered, so only a count above 2 shows that real processes were
    // added. A failed listing counts as 0 here and fails the check.
    EXPECT_GT(platform::RunningProcessImages().value_or(std::vector<std::string>{}).size(),
              2u); // this program runs too
}

TEST_F(HostPlatform, PerformanceCounterCanBeMadeAbsent)
{
    host::SetPerformanceCounterAbsent(true);
    EXPECT_FALSE(platform::PerformanceFrequency().has_value());
    EXPECT_FALSE(platform::PerformanceCounter().has_value());
}
} // namespace VDNB2

namespace VDNB2
{
TEST(HostWait, AZeroTimeOutLooksOnceWithoutWaiting)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_lock lock(mutex);
    // With a time-out of 0 the result is simply what the one look at the condition said, so both
    // answers are tried.
    for (const bool ready : {false, true})
    {
        int looks = 0;
        EXPECT_EQ(host::WaitUntilReady(changed, lock, 0,
                                       [&]
                                       {
                                           ++looks;
                                           return ready;
                                       }),
                  ready);
        // A second look would mean the call went to sleep on the condition and let go of the lock meanwhile.
        EXPECT_EQ(looks, 1);
        EXPECT_TRUE(lock.owns_lock());
    }
}
} // namespace VDNB2
