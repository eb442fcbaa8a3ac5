/*
 * Runs the logger on real files in a temporary folder and reads them back after Stop, which ends a
 * run with a "Done." line. Patterns for the time stamp, the line prefix and the session banner let
 * whole files be matched although the times vary. Sizes decide when a file is full, so several
 * tests count bytes exactly: a change to the banner or the prefix shifts their limits. The queue
 * is also tested alone, without a writer to empty it.
 */
#include "core/Log.h"

#include "platform/Thread.h"
#include "support/TempFolder.h"
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace VDNB2
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// 24 characters. With " - " and the line end this makes the 28 bytes that a line takes beyond its
// text.
const std::string kStamp = R"(\d\d:\d\d:\d\d:\d\d\d  \d\d/\d\d/\d{4})";
const std::string kPrefix = kStamp + " - ";
// 3 line feeds, 79 characters of stars and dashes, a line feed, 18 of text, the stamp of 24 and 2
// line feeds: 127 bytes.
const std::string kBanner = "\n\n\n\\*(-\\*){39}\nStart of session: " + kStamp + "\n\n";

// A log file as text, the line ends of a text stream turned back into line feeds.
std::string ReadLog(const std::string& path)
{
    // A file that cannot be read gives a text that fails the comparison and shows up in its
    // message.
    std::string text = test::ReadFileBytes(path).value_or("<missing>");
    std::erase(text, '\r');
    return text;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Moves on by one character, so overlapping finds count: "xx" is in "xxx" twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LogFiles : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_folder.File(name); }
    std::vector<std::string> Files() const { return test::ListFolder(m_folder.Path()); }

    // Declared before the logger and so destroyed after it: the folder is still there while the
    // logger shuts down.
    test::TempFolder m_folder;
    Logger m_log;
};

TEST_F(LogFiles, AFileHoldsTheBannerTheLinesAndDoneWithoutLineEnd)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 1, false));
    EXPECT_TRUE(m_log.Write("device %d started", 1));
    m_log.Stop();
    // regex_match has to cover the whole text, which proves that nothing follows "Done.", not even
    // a line end.
    EXPECT_TRUE(std::regex_match(ReadLog(Path("run.txt")),
                                 std::regex(kBanner + kPrefix + "device 1 started\n" + kPrefix + "Done\\.")))
        << ReadLog(Path("run.txt"));
}

TEST_F(LogFiles, LinesOutsideARunAreLost)
{
    EXPECT_FALSE(m_log.Write("before"));
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 1, false));
    m_log.Write("during");
    m_log.Stop();
    EXPECT_FALSE(m_log.Write("after"));
    const std::string text = ReadLog(Path("run.txt"));
    EXPECT_THAT(text, HasSubstr("during"));
    EXPECT_THAT(text, Not(HasSubstr("before")));
    EXPECT_THAT(text, Not(HasSubstr("after")));
}

TEST_F(LogFiles, ARepeatedLineIsWrittenOnce)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 1, false));
    // A line is compared with the one just before it, so A, A, A, B, A leaves A, B, A. Write
    // returns true for the dropped repeats as well.
    for (const char* line : {"A", "A", "A", "B", "A"})
        EXPECT_TRUE(m_log.Write("%s", line));
    m_log.Stop();
    const std::string text = ReadLog(Path("run.txt"));
    EXPECT_EQ(Count(text, " - A\n"), 2u) << text;
    EXPECT_EQ(Count(text, " - B\n"), 1u) << text;
}

TEST_F(LogFiles, CutsALongLineToItsLimit)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 1, false));
    m_log.Write("%s", std::string(5000, 'x').c_str());
    m_log.Stop();
    const std::string text = ReadLog(Path("run.txt"));
    EXPECT_THAT(text, HasSubstr(" - " + std::string(kLogLineMaxLength, 'x') + "\n"));
    // Neither the banner nor the prefix has an x, so this counts the text alone.
    EXPECT_EQ(Count(text, "x"), kLogLineMaxLength);
}

TEST(LogQueue, KeepsTheNewestThousandWhenNobodyTakesThem)
{
    LogQueue queue;
    for (int i = 0; i < 1005; ++i)
        ASSERT_TRUE(queue.Push(LogEntry{false, {}, "line " + std::to_string(i) + "\n"}));
    EXPECT_EQ(queue.Size(), LogQueue::kCapacity);
    EXPECT_EQ(queue.Pop()->text, "line 5\n");
    EXPECT_FALSE(queue.Push(LogEntry{false, {}, "line 1004\n"})) << "a repeat of the last line";
    // Neither the check for repeats nor the capacity applies here: 999 entries after the Pop and
    // two equal ones give 1001.
    queue.PushUnchecked(LogEntry{false, {}, "Done."});
    queue.PushUnchecked(LogEntry{false, {}, "Done."});
    EXPECT_EQ(queue.Size(), LogQueue::kCapacity + 1);
}

struct RotationCase
{
    const char* path;
    int32_t count;
    std::vector<std::string> names;
};

TEST_F(LogFiles, NumbersTheFilesWithAsManyDigitsAsTheCountNeeds)
{
    std::vector<std::string> ten, eleven;
    for (int i = 0; i < 10; ++i)
        ten.push_back("run_" + std::to_string(i) + ".txt");
    // Eleven files run up to index 10 and so need two digits, 00 to 10; ten files end at 9 and
    // need one.
    for (int i = 0; i < 11; ++i)
        eleven.push_back((i < 10 ? "run_0" : "run_") + std::to_string(i) + ".txt");
    // The last path holds format specifiers, which must come through unchanged in the file names.
    const RotationCase cases[] = {
        {"run.txt", 10, ten},
        {"run.txt", 11, eleven},
        {"run", 3, {"run_0", "run_1", "run_2"}},
        {"100%s%n%d.log", 2, {"100%s%n%d_0.log", "100%s%n%d_1.log"}},
    };
    for (const RotationCase& c : cases)
    {
        test::TempFolder folder;
        Logger log;
        // A size of 1 byte fills each file with its first line, so every line opens the next file.
        ASSERT_TRUE(log.Start(folder.File(c.path).c_str(), 1, c.count, false));
        for (int32_t i = 0; i <= c.count; ++i)
            log.Write("line %d", i);
        log.Stop();
        EXPECT_THAT(test::ListFolder(folder.Path()), ElementsAreArray(c.names)) << c.path << " " << c.count;
        const std::string first = ReadLog(folder.File(c.names.front()));
        EXPECT_THAT(first, HasSubstr(" - line " + std::to_string(c.count) + "\n")) << "the counter wrapped";
        EXPECT_THAT(first, Not(HasSubstr(" - line 0\n"))) << "the file was begun anew";
    }
}

TEST_F(LogFiles, ContinuesAFileWithRoomAndOverwritesAFullerOne)
{
    // The limit is 1000 bytes. A file of 871, with 129 left, is continued; one of 872, with 128
    // left, is begun anew.
    const struct
    {
        std::size_t existing;
        bool continued;
    } cases[] = {{100, true}, {871, true}, {872, false}, {900, false}};
    for (const auto& c : cases)
    {
        test::TempFolder folder;
        const std::string old(c.existing, 'o');
        ASSERT_TRUE(test::WriteFileBytes(folder.File("run_0.txt"), old));
        Logger log;
        ASSERT_TRUE(log.Start(folder.File("run.txt").c_str(), 1000, 2, false));
        log.Write("new");
        log.Stop();
        const std::string text = ReadLog(folder.File("run_0.txt"));
        EXPECT_EQ(text.starts_with(old), c.continued) << c.existing << " bytes";
        EXPECT_TRUE(std::regex_search(text, std::regex(kBanner + kPrefix + "new\n")));
    }
}

TEST_F(LogFiles, AContinuedFileGrowsPastItsLimitByOneLineAtMost)
{
    for (const std::size_t existing : {std::size_t{100}, std::size_t{801}})
    {
        test::TempFolder folder;
        ASSERT_TRUE(test::WriteFileBytes(folder.File("run_0.txt"), std::string(existing, 'o')));
        Logger log;
        ASSERT_TRUE(log.Start(folder.File("run.txt").c_str(), 1000, 3, false));
        for (int i = 0; i < 30; ++i) // fewer than the three files hold, so that the first is not begun anew
            log.Write("line %02d", i);
        log.Stop();
        // The size on disk, with the line ends as the stream wrote them.
        const std::string first = test::ReadFileBytes(folder.File("run_0.txt")).value_or("");
        // The search starts before the final line end and so finds the one that closes the line
        // before. For "ab\ncd\n" that is 6 - 2 - 1 = 3, the length of "cd\n".
        const std::size_t lastLine = first.size() - first.find_last_of('\n', first.size() - 2) - 1;
        EXPECT_TRUE(first.starts_with(std::string(existing, 'o'))) << existing << " bytes";
        // Without its last line the file must have been below the limit, as a line is only added
        // to a file that is not yet full.
        EXPECT_LT(first.size(), 1000 + lastLine) << existing << " bytes";
        EXPECT_THAT(ReadLog(folder.File("run_1.txt")), HasSubstr(" - line ")) << existing << " bytes";
    }
}

// A banner takes 127 bytes, a line 28 plus its text.
TEST_F(LogFiles, ASingleFullFileIsBegunAnewWithABanner)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 300, 1, false));
    for (int i = 0; i < 3; ++i) // 222 bytes, then 317: full, so the third line begins the file anew
        m_log.Write("line %d %s", i, std::string(60, '.').c_str());
    m_log.Stop();
    const std::string text = ReadLog(Path("run.txt"));
    EXPECT_TRUE(std::regex_match(text, std::regex(kBanner + kPrefix + "line 2 \\.{60}\n" + kPrefix + "Done\\.")))
        << text;
    EXPECT_THAT(Files(), ElementsAre("run.txt"));
}

TEST_F(LogFiles, AFileIsClosedOnlyByTheLineAfterItFilled)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 400, 2, false));
    // 127 + 28 + 300 = 455, which passes the limit of 400, yet the line is written whole and the
    // file stays open.
    m_log.Write("%s", std::string(300, 'a').c_str()); // 455 bytes
    m_log.Write("b");
    m_log.Stop();
    const std::string first = ReadLog(Path("run_0.txt"));
    EXPECT_GT(first.size(), 400u);
    EXPECT_TRUE(first.ends_with(std::string(300, 'a') + "\n"));
    EXPECT_TRUE(
        std::regex_match(ReadLog(Path("run_1.txt")), std::regex(kBanner + kPrefix + "b\n" + kPrefix + "Done\\.")));
}

TEST_F(LogFiles, UnchangedSettingsKeepTheWriterAndAChangedEchoOpensTheNextFile)
{
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 3, false));
    m_log.Write("one");
    // The same settings again: the expected text has one banner and no "Done." between the two
    // lines.
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 3, false));
    m_log.Write("two");
    ::testing::internal::CaptureStdout();
    // Another echo setting ends the first file with "Done." and starts run_1 with a banner of its
    // own.
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 100000, 3, true));
    m_log.Write("three");
    m_log.Stop();
    // Fetched after Stop, so that the "Done." line is part of it.
    const std::string echoed = ::testing::internal::GetCapturedStdout();

    const std::string first = ReadLog(Path("run_0.txt"));
    EXPECT_TRUE(
        std::regex_match(first, std::regex(kBanner + kPrefix + "one\n" + kPrefix + "two\n" + kPrefix + "Done\\.")))
        << first;
    EXPECT_TRUE(
        std::regex_match(ReadLog(Path("run_1.txt")), std::regex(kBanner + kPrefix + "three\n" + kPrefix + "Done\\.")));
    // The echo has the lines with their prefix but no banner.
    EXPECT_TRUE(std::regex_match(echoed, std::regex(kPrefix + "three\n" + kPrefix + "Done\\."))) << echoed;
}

TEST_F(LogFiles, WithoutAFileSizeLinesGoToStandardOutputOnly)
{
    ::testing::internal::CaptureStdout();
    // A size of 0 turns the file off, although a path and a count are given.
    ASSERT_TRUE(m_log.Start(Path("run.txt").c_str(), 0, 2, true));
    m_log.Write("echoed %d", 7);
    m_log.Stop();
    const std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(echoed, HasSubstr(" - echoed 7\n"));
    EXPECT_THAT(Files(), ElementsAre());
}

} // namespace
} // namespace VDNB2
