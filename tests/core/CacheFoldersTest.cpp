#include "core/CacheFolders.h"

#include "support/StandIns.h"
#include "support/TempFolder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
using test::KnownFolder;

// A path as the library forms it, with backslashes, in a form that the test's own file calls take in both builds.
std::string OnDisk(std::string path)
{
    // Outside Windows a backslash is an ordinary character of a name, so the path would otherwise
    // be one long file name instead of nested folders.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

class CacheFolders : public ::testing::Test
{
protected:
    std::string Maker(KnownFolder base) const { return m_folders.Path(base) + "\\ValdrisCo"; }
    std::string Cache(KnownFolder base) const { return Maker(base) + "\\Cache"; }
    std::string CacheFile(KnownFolder base, const std::string& name) const { return Cache(base) + "\\" + name; }

    void MakeCache(KnownFolder base) const { std::filesystem::create_directories(OnDisk(Cache(base))); }
    // Makes the folders as needed. The file is read-only through the loss of the owner's write
    // permission.
    void PutFile(KnownFolder base, const std::string& name, bool readOnly = false) const
    {
        MakeCache(base);
        // In a helper a failed ASSERT leaves only the helper; the test itself goes on.
        ASSERT_TRUE(test::WriteFileBytes(OnDisk(CacheFile(base, name)), "x"));
        if (readOnly)
            std::filesystem::permissions(OnDisk(CacheFile(base, name)), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
    }

    test::KnownFolderStandIns m_folders;
};

TEST_F(CacheFolders, FindsAFileInTheCommonFolderFirstThenThePerUserOne)
{
    EXPECT_EQ(FindCacheFile("API.txt"), "");
    PutFile(KnownFolder::LocalAppData, "API.txt");
    EXPECT_EQ(FindCacheFile("API.txt"), CacheFile(KnownFolder::LocalAppData, "API.txt"));
    // The per-user file stays in place, so the changed answer shows the order of the search.
    PutFile(KnownFolder::CommonAppData, "API.txt");
    EXPECT_EQ(FindCacheFile("API.txt"), CacheFile(KnownFolder::CommonAppData, "API.txt"));
    EXPECT_EQ(FindCacheFile(""), "") << "the cache folder itself is no file";
}

TEST_F(CacheFolders, PassesOverAReadOnlyFile)
{
    PutFile(KnownFolder::CommonAppData, "1PCSN.txt", true);
    EXPECT_EQ(FindCacheFile("1PCSN.txt"), "");
    // The read-only file is still in the common folder: it is passed over and does not end the
    // search.
    PutFile(KnownFolder::LocalAppData, "1PCSN.txt");
    EXPECT_EQ(FindCacheFile("1PCSN.txt"), CacheFile(KnownFolder::LocalAppData, "1PCSN.txt"));
}

TEST_F(CacheFolders, IgnoresACommonFolderThatTheSystemCannotTell)
{
    PutFile(KnownFolder::LocalAppData, "API.txt");
    // A failing common folder is no error for either call; both go on to the per-user one.
    m_folders.SetFails(KnownFolder::CommonAppData, true);
    EXPECT_EQ(FindCacheFile("API.txt"), CacheFile(KnownFolder::LocalAppData, "API.txt"));
    EXPECT_EQ(GetWritableCachePath("API.txt"), CacheFile(KnownFolder::LocalAppData, "API.txt"));
}

TEST_F(CacheFolders, GivesNoPathWhenThePerUserFolderIsNeededButTheSystemCannotTellIt)
{
    m_folders.SetFails(KnownFolder::LocalAppData, true);
    for (const bool commonTold : {false, true})
    {
        // Told or not, the common folder has no maker folder, so the per-user folder would be needed.
        m_folders.SetFails(KnownFolder::CommonAppData, !commonTold);
        EXPECT_EQ(GetWritableCachePath("API.txt"), "") << commonTold;
        EXPECT_EQ(GetWritableCachePath(""), "") << commonTold;
    }
}

TEST_F(CacheFolders, WritesPerUserWithoutTheMakerFolderUnderTheCommonOne)
{
    EXPECT_EQ(GetWritableCachePath("API.txt"), CacheFile(KnownFolder::LocalAppData, "API.txt"));
    // Asking for the path is enough to have the folder made.
    EXPECT_TRUE(std::filesystem::is_directory(OnDisk(Cache(KnownFolder::LocalAppData))));
    EXPECT_FALSE(std::filesystem::exists(OnDisk(Maker(KnownFolder::CommonAppData)))) << "the library never makes it";
}

TEST_F(CacheFolders, MakesTheCacheFolderUnderAnExistingCommonMakerFolderAndLeavesNoProbe)
{
    // Only the maker folder is made here. Its presence decides for the common side, and the Cache
    // folder below it is left to the library.
    std::filesystem::create_directories(OnDisk(Maker(KnownFolder::CommonAppData)));
    EXPECT_EQ(GetWritableCachePath("1PCSN.cal"), CacheFile(KnownFolder::CommonAppData, "1PCSN.cal"));
    // Whatever the library did to test for write access, the folder has to be empty afterwards.
    EXPECT_EQ(test::ListFolder(OnDisk(Cache(KnownFolder::CommonAppData))), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(OnDisk(Maker(KnownFolder::LocalAppData))));
}

TEST_F(CacheFolders, AnEmptyNameGivesTheCacheFolderWithItsBackslash)
{
    EXPECT_EQ(GetWritableCachePath(""), Cache(KnownFolder::LocalAppData) + "\\");
    MakeCache(KnownFolder::CommonAppData);
    EXPECT_EQ(GetWritableCachePath(""), Cache(KnownFolder::CommonAppData) + "\\");
}

TEST(SafeFileName, KeepsOrdinarySerialNumbersAndDefusesTheRest)
{
    // Characters that a Windows file name cannot hold become underscores one for one, and so do
    // names of dots alone. Device names get an underscore in front, whatever their case and
    // whatever follows the first dot: "lpt9.tar.gz" becomes "_lpt9.tar.gz". Only a full match
    // counts, so "CONSOLE" and "COM10" stay as they are.
    const struct
    {
        const char* serial;
        const char* name;
    } cases[] = {
        {"1PCSN", "1PCSN"},
        {"A1B2C3", "A1B2C3"},
        {"10PCSN", "10PCSN"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"..\\..\\evil", ".._.._evil"},
        {"a/b", "a_b"},
        {"C:x", "C_x"},
        {"<>:\"/\\|?*", "_________"},
        {"tab\there\n", "tab_here_"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"Nul.txt", "_Nul.txt"},
        {"AUX .cal", "_AUX .cal"},
        {"PRN", "_PRN"},
        {"COM1", "_COM1"},
        {"lpt9.tar.gz", "_lpt9.tar.gz"},
        {"COM0", "COM0"},
        {"..", "__"},
        {".", "_"},
        {"..x", "..x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(c.serial), c.name) << '"' << c.serial << '"';
}
} // namespace
} // namespace VDNB2
