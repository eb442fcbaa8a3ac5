/*
 * Exercises the file helpers on real files in a temporary folder, and the path helpers on tables
 * of strings that never touch the disk. GoogleTest builds a new fixture for each test, so files
 * written by one test are not seen by the next. Failures are expected as return values: false, an
 * empty optional or a null stream. The known folders are asked of the machine that runs the tests,
 * so they must exist there.
 */
#include "platform/Files.h"
#include "support/TempFolder.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace VDNB2::platform
{
namespace
{
namespace fs = std::filesystem;

class Files : public ::testing::Test
{
protected:
    // Runs before m_folder is destroyed, so the write permission is back by the time the folder is
    // removed. Tests that made no locked.txt end up here too; the error code takes up that
    // failure, where the other overload would throw.
    void TearDown() override
    {
        std::error_code ignored; // a read-only file would keep the folder from going
        fs::permissions(PathOf("locked.txt"), fs::perms::owner_all, ignored);
    }

    std::string PathOf(const char* name) const { return m_folder.File(name); }
    // ASSERT_TRUE needs a function that returns void. When it fails it leaves Write, not the test
    // that called it.
    void Write(const char* name, const std::string& text) const
    {
        ASSERT_TRUE(test::WriteFileBytes(PathOf(name), text));
    }
    std::string Read(const char* name) const { return test::ReadFileBytes(PathOf(name)).value_or("<unreadable>"); }
    bool Exists(const char* name) const { return test::FileExists(PathOf(name)); }

    test::TempFolder m_folder;
};
} // namespace

TEST_F(Files, MoveReplacesTheTargetInOneStep)
{
    Write("new.tmp", "new contents");
    Write("settings.txt", "old contents");
    ASSERT_TRUE(MoveFileReplacing(PathOf("new.tmp"), PathOf("settings.txt")));
    EXPECT_EQ(Read("settings.txt"), "new contents");
    EXPECT_FALSE(Exists("new.tmp"));

    ASSERT_TRUE(MoveFileReplacing(PathOf("settings.txt"), PathOf("fresh.txt"))); // no target yet
    EXPECT_EQ(Read("fresh.txt"), "new contents");
}

// New contents can be written beside the old file and moved over it, because a move that fails
// costs neither of them.
TEST_F(Files, FailedMoveLeavesBothAsTheyWere)
{
    Write("settings.txt", "old contents");
    EXPECT_FALSE(MoveFileReplacing(PathOf("missing.tmp"), PathOf("settings.txt")));
    EXPECT_EQ(Read("settings.txt"), "old contents");

    Write("new.tmp", "new contents");
    ASSERT_TRUE(fs::create_directory(PathOf("folder")));
    EXPECT_FALSE(MoveFileReplacing(PathOf("new.tmp"), PathOf("folder"))); // only files are replaced
    EXPECT_EQ(Read("new.tmp"), "new contents");
    EXPECT_TRUE(fs::is_directory(PathOf("folder")));
}

// A size of 0 and an empty optional mean different things: the file is there but empty, or it
// could not be created, as when its folder is missing.
TEST_F(Files, SizeOfFileCreatingItCreatesAMissingFileEmpty)
{
    EXPECT_EQ(SizeOfFileCreatingIt(PathOf("log.txt")), std::optional<int64_t>(0));
    EXPECT_TRUE(Exists("log.txt"));
    Write("log.txt", "12345");
    EXPECT_EQ(SizeOfFileCreatingIt(PathOf("log.txt")), std::optional<int64_t>(5));
    EXPECT_EQ(Read("log.txt"), "12345"); // not truncated
    EXPECT_FALSE(SizeOfFileCreatingIt(PathOf("no-such-folder/log.txt")).has_value());
}

// MakeDirectory makes one level and does not create missing parents. It reports false for a folder
// that exists already as well, so callers that just need the folder to be there cannot take false
// as an error.
TEST_F(Files, AttributesFoldersAndRemoval)
{
    EXPECT_FALSE(ReadFileAttributes(PathOf("sub")).has_value());
    EXPECT_TRUE(MakeDirectory(PathOf("sub")));
    EXPECT_FALSE(MakeDirectory(PathOf("sub"))); // exists already
    EXPECT_FALSE(MakeDirectory(PathOf("missing/sub")));
    const auto folder = ReadFileAttributes(PathOf("sub"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->isDirectory);

    Write("locked.txt", "x");
    // On Windows, taking away the write permissions sets the read-only attribute of the file.
    fs::permissions(PathOf("locked.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto locked = ReadFileAttributes(PathOf("locked.txt"));
    ASSERT_TRUE(locked.has_value());
    EXPECT_FALSE(locked->isDirectory);
    EXPECT_TRUE(locked->isReadOnly);

    Write("plain.txt", "x");
    EXPECT_FALSE(ReadFileAttributes(PathOf("plain.txt"))->isReadOnly);
    EXPECT_TRUE(RemoveFile(PathOf("plain.txt")));
    // Removing a file that is already gone counts as a failure.
    EXPECT_FALSE(RemoveFile(PathOf("plain.txt")));
    EXPECT_FALSE(Exists("plain.txt"));
}

TEST_F(Files, StreamsOpenInTextAndBinaryModesAndFlushToDisk)
{
    std::FILE* file = OpenStream(PathOf("out.txt"), "wt");
    ASSERT_NE(file, nullptr);
    EXPECT_GT(std::fputs("line", file), -1);
    // After fputs the text may still sit in the stream's own buffer. FlushToDisk has to empty that
    // buffer too, or the separate read below would find the file empty.
    EXPECT_TRUE(FlushToDisk(file));
    EXPECT_EQ(Read("out.txt"), "line"); // on disk before the close
    EXPECT_EQ(std::fclose(file), 0);

    file = OpenStream(PathOf("out.txt"), "rb");
    ASSERT_NE(file, nullptr);
    // Zeroed and larger than the four bytes read, so the text stays terminated for EXPECT_STREQ.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), file), 4u);
    EXPECT_STREQ(text, "line");
    std::fclose(file);

    EXPECT_EQ(OpenStream(PathOf("missing.txt"), "rt"), nullptr);
    EXPECT_EQ(OpenStream(PathOf("out.txt"), nullptr), nullptr);
    // std::fflush takes a null pointer as a request to flush all output streams; here it is
    // refused instead.
    EXPECT_FALSE(FlushToDisk(nullptr));
}

// The result is a position in the path, and the point belongs to the extension. A separator after
// the point rules it out: in "a.b\c" the point is part of the folder name.
TEST(FindExtension, FindsTheLastPointOfTheFileName)
{
    struct Case
    {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"image.raw", ".raw"},
        {"C:\\eyes\\image.TIFF", ".TIFF"},
        {"archive.tar.gz", ".gz"},
        {".txt", ".txt"},
        {"name.", "."},
        {"a.b\\c", ""},
        {"C:\\eyes.d\\image", ""},
        {"noextension", ""},
        {"", ""},
        {"file.a b", ""}, // a blank ends the candidate
    };
    for (const Case& c : cases)
    {
        const std::string path = c.path;
        // A path without an extension must give its own length: substr then returns an empty text,
        // while a larger position would throw.
        EXPECT_EQ(path.substr(FindExtension(path)), c.extension) << '"' << c.path << '"';
    }
}

// Backslash, slash and colon all separate. One at the very end is skipped, so "C:\folder\" gives
// position 3 and the name keeps its trailing separator.
TEST(FindFileName, FindsTheTextAfterTheLastSeparator)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Program Files\\App\\app.exe", "app.exe"},
        {"\\Device\\HarddiskVolume2\\Windows\\notepad.exe", "notepad.exe"},
        {"app.exe", "app.exe"},
        {"C:app.exe", "app.exe"},
        {"C:/folder/app.exe", "app.exe"},
        {"C:\\folder\\", "folder\\"}, // a separator at the end starts no name
        {"", ""},
    };
    for (const Case& c : cases)
    {
        const std::string path = c.path;
        EXPECT_EQ(path.substr(FindFileName(path)), c.name) << '"' << c.path << '"';
    }
}

TEST(GetFolderPath, GivesExistingFoldersWithoutATrailingSeparator)
{
    for (const KnownFolder folder : {KnownFolder::CommonAppData, KnownFolder::LocalAppData, KnownFolder::Desktop})
    {
        const std::string path = GetFolderPath(folder);
        // Must stop the test here, because back() on an empty string is undefined.
        ASSERT_FALSE(path.empty());
        EXPECT_NE(path.back(), '\\');
        EXPECT_NE(path.back(), '/');
        const auto attributes = ReadFileAttributes(path);
        ASSERT_TRUE(attributes.has_value()) << path;
        EXPECT_TRUE(attributes->isDirectory);
    }
}
} // namespace VDNB2::platform
