/*
 * Runs loads and saves of SettingsContainer against real files in a temporary folder and compares
 * the resulting text. A load merges key lines into the entries; a save edits the lines of known
 * keys, keeps other lines and appends the remaining keys. Many tests load the saved file again,
 * because a rewritten line is only right if it reads back as the same key and value. The failure
 * tests check that the old file, the container's file name and the ".temp" path beside the target
 * show no trace of the attempt.
 */
#include "settings/SettingsContainer.h"
#include "support/TempFolder.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace VDNB2
{
namespace
{
using test::TempFolder;

// The fallback text differs from the contents expected here, so an unreadable file fails the
// comparison.
std::string Read(const std::string& path)
{
    return test::ReadFileBytes(path).value_or("<unreadable>");
}

// The fatal check leaves only this helper; the calling test records the failure and goes on.
void Write(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
}

/// The file's text with line ends as line feeds, whichever form the system wrote.
std::string ReadText(const std::string& path)
{
    std::string text = Read(path);
    std::erase(text, '\r');
    return text;
}

std::string ValueOf(const SettingsContainer& container, const char* key)
{
    std::string value;
    EXPECT_TRUE(container.GetStdString(key, value)) << key;
    return value;
}

// m_path is built from m_folder, so the folder has to be declared first: members are initialized
// in declaration order.
class SettingsFile : public ::testing::Test
{
protected:
    TempFolder m_folder;
    std::string m_path = m_folder.File("settings.txt");
};

// Blanks, tabs and equals signs around the value are dropped, as are a comment and a carriage
// return. Even a missing equals sign is accepted: "]12.5" reads as 12.5.
TEST_F(SettingsFile, EveryFormOfAKeyLineGivesTheSameKeyAndValue)
{
    const char* lines[] = {
        "[DeviceExposure] = 12.5\n",        "[DeviceExposure] = 12.5 // a comment\n",
        "  [ Device Exposure ] = 12.5\n",   "[DeviceExposure] == 12.5\n",
        "[DeviceExposure]12.5\n",           "[DeviceExposure] = 12.5\r\n",
        "\t[DeviceExposure]\t=\t12.5=\t\n",
    };
    for (const char* line : lines)
    {
        Write(m_path, line);
        SettingsContainer container;
        ASSERT_TRUE(container.LoadFile(m_path.c_str())) << line;
        ASSERT_EQ(container.GetEntries().size(), 1U) << line;
        EXPECT_EQ(container.GetEntries().begin()->first, "DeviceExposure") << line;
        EXPECT_EQ(container.GetEntries().begin()->second, "12.5") << line;
    }
}

TEST_F(SettingsFile, LoadMergesTheFileAndTheLastLineOfAKeyWins)
{
    // "text [C] = 3" is no key line, as text stands before the bracket. Equals signs inside a
    // value stay, and so does a tab inside a key, although blanks there are removed.
    Write(m_path, "// settings\n[A] = 1\n[B] = x = y\n[A] = 2\ntext [C] = 3\n[Tab\tKey] = t\n[] = e\n[D] =\n");
    SettingsContainer container;
    container.SetString("Kept", "k");
    ASSERT_TRUE(container.LoadFile(m_path.c_str()));
    const SettingsContainer::Entries expected{{"A", "2"},        {"B", "x = y"}, {"Kept", "k"},
                                              {"Tab\tKey", "t"}, {"", "e"},      {"D", ""}};
    EXPECT_EQ(container.GetEntries(), expected);
    EXPECT_EQ(container.GetFileName(), m_path);
}

// A line is read in pieces of at most 2047 characters. The 3000-character comment is therefore
// split, and the save must join its pieces again without adding a line end between them.
TEST_F(SettingsFile, ALineLongerThanTheReadSizeIsReadInPiecesAndSurvivesASave)
{
    const std::string longLine = "// " + std::string(2997, 'x');
    Write(m_path, longLine + "\n[A] = 1\n");
    SettingsContainer container;
    ASSERT_TRUE(container.LoadFile(m_path.c_str()));
    container.SetString("A", "2");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), longLine + "\n[A] = 2\n");

    // The rest of a long line is a line of its own: here it holds a key.
    Write(m_path, "//" + std::string(2045, 'y') + "[Hidden] = 5\n");
    // The two slashes and 2045 letters fill the first piece exactly, so the second begins at
    // "[Hidden]" and counts as a key line.
    SettingsContainer pieces;
    ASSERT_TRUE(pieces.LoadFile(m_path.c_str()));
    EXPECT_EQ(ValueOf(pieces, "Hidden"), "5");
}

TEST_F(SettingsFile, LinesThatAreNotRewrittenAreCopiedByteForByte)
{
    // The zero is added as a character because a literal would end at it.
    const std::string odd = std::string("text with a zero ") + '\0' + " byte and \xff\n[A] = 1\n";
    Write(m_path, odd);
    SettingsContainer container;
    container.SetString("B", "2");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), odd + "[B] = 2\n");
}

TEST_F(SettingsFile, SaveRewritesValuesInPlaceKeepsOtherLinesAndAppendsNewKeysInOrder)
{
    // The last line has no line end, so the save must add one before appending; otherwise "[A] =
    // 1" would run into the value of D. D is not in the container and keeps its value.
    Write(m_path, "// my settings\n\n[B] = old // why B\n[D] = 4");
    SettingsContainer container;
    // Set out of order on purpose: the appended keys come out sorted, A before C.
    container.SetString("C", "3");
    container.SetString("A", "1");
    container.SetString("B", "2");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), "// my settings\n\n[B] = 2 // why B\n[D] = 4\n[A] = 1\n[C] = 3\n");
    EXPECT_EQ(container.GetFileName(), m_path);
    EXPECT_FALSE(std::filesystem::exists(m_path + ".temp"));
}

// On loading, the last line of a key wins. If only the first were rewritten, the old 9 would come
// back.
TEST_F(SettingsFile, EveryLineOfAKeyThatStandsTwiceGetsTheSavedValue)
{
    Write(m_path, "[A] = 1\n[B] = b\n[ A ] = 9 // again\n");
    SettingsContainer container;
    container.SetString("A", "5");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), "[A] = 5\n[B] = b\n[ A ] = 5 // again\n");
    SettingsContainer back;
    ASSERT_TRUE(back.LoadFile(m_path.c_str()));
    EXPECT_EQ(ValueOf(back, "A"), "5");
}

// The new value goes where the parser found the empty one, which can be ahead of an equals sign.
// "[Empty]1 =" looks odd but reads back as 1, since trailing blanks and equals signs are dropped.
TEST_F(SettingsFile, NewValuesFillEmptyValuesWhereTheyStand)
{
    Write(m_path, "[Empty] =\n[Commented] = // note\n[Bare]\n[Twice]\t=\t= \n");
    SettingsContainer container;
    container.SetString("Empty", "1");
    container.SetString("Commented", "2");
    container.SetString("Bare", "3");
    container.SetString("Twice", "4");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), "[Empty]1 =\n[Commented] = 2// note\n[Bare]3\n[Twice]\t=4\t= \n");
    SettingsContainer back;
    ASSERT_TRUE(back.LoadFile(m_path.c_str()));
    EXPECT_EQ(back.GetEntries(), container.GetEntries());
}

TEST_F(SettingsFile, ARewrittenValueReadsBackWhateverSurroundsTheOldOne)
{
    // The old value "=\t=" stands between equals signs that look like it; a comment sits right behind "v".
    Write(m_path, "[Odd]\t=\t=\t=\t= \n[Tight]=v// note\n");
    SettingsContainer container;
    ASSERT_TRUE(container.LoadFile(m_path.c_str()));
    ASSERT_EQ(ValueOf(container, "Odd"), "=\t=");
    container.SetString("Odd", "added");
    // Written in place, this would give "ends/// note", and the comment would start at the first
    // two slashes, leaving "ends". The save writes the line afresh instead and gives up the
    // comment.
    container.SetString("Tight", "ends/");
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), "[Odd]\t=\tadded\t= \n[Tight] = ends/\n");
    SettingsContainer back;
    ASSERT_TRUE(back.LoadFile(m_path.c_str()));
    EXPECT_EQ(back.GetEntries(), container.GetEntries());
}

TEST_F(SettingsFile, SavingToANewPathWritesOneLinePerKeyTheEmptyKeyToo)
{
    SettingsContainer container;
    container.SetString("Z", "26");
    // The empty key is a valid entry and sorts before the others.
    container.SetString("", "empty");
    container.SetDouble("M", 0.5);
    ASSERT_TRUE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(ReadText(m_path), "[] = empty\n[M] = 0.5\n[Z] = 26\n");
}

// Null and empty paths both fall back to the container's file name.
TEST_F(SettingsFile, AnEmptyPathUsesTheFileNameAndFailsWithoutOne)
{
    SettingsContainer container;
    container.SetString("A", "1");
    EXPECT_FALSE(container.SaveFile(nullptr));
    EXPECT_FALSE(container.SaveFile(""));
    EXPECT_FALSE(container.LoadFile(nullptr));
    container.SetFileName(m_path);
    ASSERT_TRUE(container.SaveFile(""));
    // Differs from the 1 on disk, which shows that the load really read the file and replaced the
    // entry.
    container.SetString("A", "2");
    ASSERT_TRUE(container.LoadFile(nullptr));
    EXPECT_EQ(ValueOf(container, "A"), "1");
}

TEST_F(SettingsFile, AFailedLoadChangesNeitherEntriesNorFileName)
{
    SettingsContainer container;
    container.SetString("A", "1");
    container.SetFileName("earlier.txt");
    EXPECT_FALSE(container.LoadFile(m_folder.File("missing.txt").c_str()));
    EXPECT_EQ(container.GetEntries().size(), 1U);
    EXPECT_EQ(container.GetFileName(), "earlier.txt");
}

// A line break would start another line, and "]" would end the key early, so "Early]End" would
// read back as the key "Early". Such a save is refused as a whole, and the file name stays unset.
TEST_F(SettingsFile, AKeyOrValueThatWouldWriteOtherKeysFailsTheSaveAndLeavesTheFile)
{
    const std::string original = "[A] = 1\n";
    for (const auto& [key, value] :
         {std::pair{"A", "2\n[Injected] = 1"}, std::pair{"New\rKey", "x"}, std::pair{"Early]End", "x"}})
    {
        Write(m_path, original);
        SettingsContainer container;
        container.SetString(key, value);
        EXPECT_FALSE(container.SaveFile(m_path.c_str()));
        EXPECT_EQ(Read(m_path), original);
        EXPECT_FALSE(std::filesystem::exists(m_path + ".temp"));
        EXPECT_EQ(container.GetFileName(), "");
    }
}

TEST_F(SettingsFile, AKeyLineTooLongToReadBackWholeFailsTheSave)
{
    const std::string original = "[A] = 1\n";
    // Comes to 2046 - 7 + 1 = 2040 letters. With the six characters of "[A] = " and the line end,
    // the line has 2047 characters, the longest that is still read in one piece.
    const std::string fits(2046 - std::string("[A] = \n").size() + 1, 'v');
    // With its key this makes 6 + 2040 + 14 = 2060 characters, so the tail would be read as a
    // separate line.
    const std::string injected = std::string(2040, 'v') + "[Injected] = 1";
    // A stands in the file and is rewritten there, while B is appended; the length limit holds on
    // both paths.
    for (const char* key : {"A", "B"})
    {
        Write(m_path, original);
        SettingsContainer container;
        container.SetString(key, fits.c_str());
        EXPECT_TRUE(container.SaveFile(m_path.c_str())) << key;
        SettingsContainer back;
        ASSERT_TRUE(back.LoadFile(m_path.c_str()));
        EXPECT_EQ(ValueOf(back, key), fits);

        Write(m_path, original);
        container.SetString(key, injected.c_str());
        EXPECT_FALSE(container.SaveFile(m_path.c_str())) << key;
        EXPECT_EQ(Read(m_path), original);
    }

    // A key line that is the start of an over-long line cannot be rewritten where it stands.
    const std::string longKeyLine = "[A] = 1 //" + std::string(3000, 'c') + "\n";
    Write(m_path, longKeyLine);
    SettingsContainer container;
    container.SetString("A", "2");
    EXPECT_FALSE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(Read(m_path), longKeyLine);
}

// Fails the save at different points: no folder to write into, no way to create the temporary
// file, and a target that cannot be read.
TEST_F(SettingsFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    SettingsContainer container;
    container.SetString("A", "2");

    EXPECT_FALSE(container.SaveFile(m_folder.File("missing/settings.txt").c_str())) << "folder missing";
    // A save does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_folder.File("missing"))));

    // The temporary file cannot be made where a folder of its name stands.
    Write(m_path, "[A] = 1\n");
    std::filesystem::create_directory(m_path + ".temp");
    EXPECT_FALSE(container.SaveFile(m_path.c_str()));
    EXPECT_EQ(Read(m_path), "[A] = 1\n");
    std::filesystem::remove(m_path + ".temp");

    // A target that exists but cannot be read is not overwritten with only the container's keys.
    const std::string folderTarget = m_folder.File("folder.txt");
    std::filesystem::create_directory(folderTarget);
    EXPECT_FALSE(container.SaveFile(folderTarget.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    EXPECT_FALSE(std::filesystem::exists(folderTarget + ".temp"));
    // None of the failed saves may set the file name, or a later save with an empty path would go
    // to a target that never worked.
    EXPECT_EQ(container.GetFileName(), "");
}
} // namespace
} // namespace VDNB2
