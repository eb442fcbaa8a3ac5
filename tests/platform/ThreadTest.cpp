/*
 * Checks the life of a thread object: starting a body, waiting for it with or without a time-out,
 * starting again, and joining from inside. After a join that times out, or a second start, the
 * object lets go of a thread that goes on running by itself. Bodies that can be left running this
 * way therefore share ownership of their events instead of referring to the test's locals.
 */
#include "platform/Thread.h"
#include "platform/Event.h"
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace VDNB2::platform
{
TEST(Thread, RunsTheBodyAndJoins)
{
    Thread thread;
    EXPECT_FALSE(thread.IsRunning());
    std::atomic<uint32_t> bodyThreadId{0};
    std::atomic<bool> wasCurrent{false};
    ASSERT_TRUE(thread.Start(
        [&]
        {
            bodyThreadId = CurrentThreadId();
            // Asked inside the body, where it must be true; the same question from the test's
            // thread gives false below.
            wasCurrent = thread.IsCurrent();
        },
        ThreadPriority::TimeCritical));
    ASSERT_TRUE(thread.Join(kInfinite));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_NE(bodyThreadId.load(), 0u);
    EXPECT_NE(bodyThreadId.load(), CurrentThreadId());
    EXPECT_TRUE(wasCurrent.load());
    EXPECT_FALSE(thread.IsCurrent());
}

TEST(Thread, JoinTimesOutAndLetsTheThreadGoWhileTheBodyStillRuns)
{
    // The body outlives the timed-out join, so it holds its own references to both events.
    auto release = std::make_shared<Event>(EventReset::Manual, false);
    auto finished = std::make_shared<Event>(EventReset::Manual, false);
    Thread thread;
    ASSERT_TRUE(thread.Start(
        [release, finished]
        {
            release->Wait(kInfinite);
            finished->Set();
        },
        ThreadPriority::Lowest));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Join(20));
    EXPECT_FALSE(thread.IsRunning()); // no longer owned
    release->Set();
    EXPECT_EQ(finished->Wait(10'000), WaitResult::Signaled); // the body still ran to its end
}

TEST(Thread, IsRunningUntilTheBodyReturns)
{
    const Event release(EventReset::Manual, false);
    Thread thread;
    ASSERT_TRUE(thread.Start([&] { release.Wait(kInfinite); }));
    EXPECT_TRUE(thread.IsRunning());
    release.Set();
    EXPECT_TRUE(thread.Join(kInfinite));
}

TEST(Thread, AnExceptionInTheBodyEndsOnlyTheBody)
{
    Thread thread;
    // The exception must be stopped on the thread itself; one that escaped a thread's function
    // would normally end the whole program.
    ASSERT_TRUE(thread.Start([] { throw std::runtime_error("body failed"); }));
    EXPECT_TRUE(thread.Join(kInfinite));
}

TEST(Thread, StartingAgainLetsTheRunningThreadGoAndRunsTheNewBody)
{
    auto release = std::make_shared<Event>(EventReset::Manual, false);
    Thread thread;
    ASSERT_TRUE(thread.Start([release] { release->Wait(kInfinite); }));
    std::atomic<bool> secondRan{false};
    // The first body is still blocked on release, so this start must not wait for it.
    ASSERT_TRUE(thread.Start([&] { secondRan = true; }));
    ASSERT_TRUE(thread.Join(kInfinite));
    EXPECT_TRUE(secondRan.load());
    // Lets the first thread, which the object no longer owns, come to its end.
    release->Set();
}

TEST(Thread, JoinOnItselfDoesNotWait)
{
    const Event started(EventReset::Manual, false);
    const Event done(EventReset::Manual, false);
    std::atomic<bool> joined{true};
    auto thread = std::make_shared<Thread>();
    ASSERT_TRUE(thread->Start(
        [&]
        {
            started.Wait(kInfinite); // the owner has finished with the object
            // Waiting here would never end, since the thread would wait for itself. It must return
            // false at once; joined starts as true, so the false can only come from this call.
            joined = thread->Join(kInfinite);
            done.Set();
        }));
    started.Set();
    ASSERT_EQ(done.Wait(10'000), WaitResult::Signaled);
    EXPECT_FALSE(joined.load());
}

TEST(Thread, JoinWithoutAThreadSucceeds)
{
    Thread thread;
    EXPECT_TRUE(thread.Join(0));
    EXPECT_FALSE(thread.IsCurrent());
}
} // namespace VDNB2::platform
