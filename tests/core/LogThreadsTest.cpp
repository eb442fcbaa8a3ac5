#include "core/Log.h"

#include "platform/Thread.h"
#include "support/TempFolder.h"
#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace VDNB2
{
namespace
{
// Writers, starts with changing settings and stops on different threads, all at once, on the process's log.
TEST(LogThreads, StartStopAndWriteSideBySide)
{
    test::TempFolder folder;
    const std::string path = folder.File("run.txt");
    std::atomic<bool> done{false};
    std::atomic<int> queued{0};

    std::vector<platform::Thread> threads(6);
    for (int w = 0; w < 4; ++w)
        ASSERT_TRUE(threads[static_cast<std::size_t>(w)].Start(
            [&, w]
            {
                for (int i = 0; !done; ++i)
                    if (LogWrite("writer %d line %d", w, i))
                        ++queued;
            }));
    ASSERT_TRUE(threads[4].Start(
        [&]
        {
            for (int i = 0; i < 30; ++i)
                LogStart(path.c_str(), 2000, 3 + i % 2, false);
        }));
    ASSERT_TRUE(threads[5].Start(
        [&]
        {
            for (int i = 0; i < 30; ++i)
                LogStop();
        }));
    ASSERT_TRUE(threads[4].Join(60000));
    ASSERT_TRUE(threads[5].Join(60000));
    ASSERT_TRUE(LogStart(path.c_str(), 2000, 3, false));
    while (queued < 100)
        platform::SleepMs(1);
    done = true;
    for (int w = 0; w < 4; ++w)
        ASSERT_TRUE(threads[static_cast<std::size_t>(w)].Join(60000));
    LogStop();

    // One writer at a time: every line of every file is whole.
    const std::regex line(R"(|\*(-\*){39}|Start of session: .*|\d\d:\d\d:\d\d:\d{3}  \d\d/\d\d/\d{4} - )"
                          R"((writer \d line \d+|Done\.|PCTime is present))");
    std::size_t lines = 0;
    for (const std::string& name : test::ListFolder(folder.Path()))
    {
        std::istringstream text(test::ReadFileBytes(folder.File(name)).value_or(""));
        for (std::string one; std::getline(text, one); ++lines)
        {
            std::erase(one, '\r');
            EXPECT_TRUE(std::regex_match(one, line)) << name << ": " << one;
        }
    }
    EXPECT_GT(lines, 0u);
}
} // namespace
} // namespace VDNB2
