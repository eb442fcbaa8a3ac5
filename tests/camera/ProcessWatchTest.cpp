#include "camera/ProcessWatch.h"
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(ProcessWatch, NormalisedNamesAreLowerCaseAndCutAtTheLastExe)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.exe", "a"},         {"ABC", "abc"},         {".exe", ""},   {"Foo.EXE", "foo"},
        {"foo.exe.bak", "foo"}, {"x.exe.exe", "x.exe"}, {"exe", "exe"}, {"", ""},
    };
    for (const auto& [name, normal] : cases)
        EXPECT_EQ(NormalizeProcessName(name), normal) << name;
}

TEST(ProcessWatch, WatchedNamesAreComparedInNormalForm)
{
    ProcessWatch watch;
    EXPECT_FALSE(watch.IsWatched("notepad"));
    ASSERT_TRUE(watch.AddWatchedName("notepad"));
    EXPECT_TRUE(watch.IsWatched("NOTEPAD.EXE"));
    EXPECT_TRUE(watch.IsWatched("notepad"));
    EXPECT_FALSE(watch.IsWatched("notepad2.exe"));
}

TEST(ProcessWatch, ClearUntilAWatchedProcessIsFound)
{
    ProcessWatch watch;
    EXPECT_TRUE(watch.IsClear());
    watch.SetFoundProcesses({"notepad"});
    EXPECT_FALSE(watch.IsClear());
    watch.SetFoundProcesses({});
    EXPECT_TRUE(watch.IsClear());
}

TEST(ProcessWatch, ThreadStartsOnceAndStopsOnRequestAgainAndAgain)
{
    ProcessWatch watch;
    for (int run = 0; run < 3; ++run)
    {
        ASSERT_TRUE(watch.StartThread());
        ASSERT_TRUE(watch.StartThread()); // already running
        EXPECT_TRUE(watch.IsThreadRunning());
        EXPECT_TRUE(watch.IsClear());
        EXPECT_TRUE(watch.StopThread(10000));
        EXPECT_FALSE(watch.IsThreadRunning());
    }
    EXPECT_TRUE(watch.StopThread(10000)); // nothing runs
}

TEST(ProcessWatch, DestroyingTheWatchWhileItsThreadRunsIsSafe)
{
    auto watch = std::make_unique<ProcessWatch>();
    ASSERT_TRUE(watch->StartThread());
    ASSERT_TRUE(watch->AddWatchedName("nothing-of-that-name"));
    watch.reset();
}
} // namespace
} // namespace VDNB2
