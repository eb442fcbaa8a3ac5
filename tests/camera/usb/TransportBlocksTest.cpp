/*
 * Exercises a bounded blocking queue, a stoppable worker thread and a millisecond clock with real
 * threads. Tests and threads meet through atomics, events and the queue itself, and progress is
 * polled for rather than guessed with a sleep. The queue doubles as the thing a worker body blocks
 * on, which shows why stopping takes both a signal and a wake-up. Bodies that capture a test's
 * locals must end before the test returns, while those that may outlive it own their captures
 * through shared pointers.
 */
#include "camera/usb/BlockingQueue.h"
#include "camera/usb/UsbTime.h"
#include "camera/usb/WorkerThread.h"
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace VDNB2
{
namespace
{
// Spins without a time limit, so a condition that never comes true hangs the test run. The
// condition may read only what other threads change safely, such as an atomic or the queue's size.
template <class Condition> void WaitFor(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

TEST(BlockingQueue, ItemsLeaveInTheOrderTheyCame)
{
    BlockingQueue<std::unique_ptr<int>> queue;
    std::vector<int> popped;
    std::thread reader(
        [&]
        {
            // Pop gives an empty optional once the queue is closed, and that ends the loop.
            while (auto item = queue.Pop())
                popped.push_back(**item);
        });
    for (int i = 0; i < 2000; ++i) // more than the capacity: the writer waits for the reader
        ASSERT_TRUE(queue.Push(std::make_unique<int>(i)));
    // Closing discards what is still queued, so the queue has to be drained first. The last item
    // may have left the queue but not yet reached popped; the join covers that gap.
    WaitFor([&] { return queue.Size() == 0; });
    queue.Close();
    reader.join();
    ASSERT_EQ(popped.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(popped[static_cast<std::size_t>(i)], i);
}

TEST(BlockingQueue, CloseWakesTheReaderAndRefusesItems)
{
    BlockingQueue<int> queue;
    std::atomic<bool> gotNothing{false};
    std::thread reader([&] { gotNothing = !queue.Pop().has_value(); });
    queue.Close();
    reader.join();
    EXPECT_TRUE(gotNothing);
    EXPECT_FALSE(queue.Push(1));
    EXPECT_FALSE(queue.Pop());
}

TEST(BlockingQueue, PushOntoAFullQueueGivesUpWhenTheQueueCloses)
{
    BlockingQueue<int> queue;
    for (int i = 0; i < static_cast<int>(BlockingQueue<int>::m_s_capacity); ++i)
        ASSERT_TRUE(queue.Push(i));
    // -1 is neither outcome, so a result of 0 can only come from a refused Push.
    std::atomic<int> result{-1};
    std::thread writer([&] { result = queue.Push(-1) ? 1 : 0; });
    queue.Close(); // while the writer waits for room, or before it looked: either way it is refused
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(queue.Size(), 0u); // closing discarded what was queued
}

TEST(WorkerThread, StopSignalsWakesAndEndsTheBody)
{
    BlockingQueue<int> queue;
    std::atomic<int> popped{0};
    std::atomic<bool> sawStop{false};
    WorkerThread thread;
    ASSERT_TRUE(thread.Start(
        [&](const platform::Event& stop)
        {
            // While the body is blocked in Pop it cannot see the stop event; the wake function's
            // Close is what brings it back to this check.
            while (stop.Wait(0) != platform::WaitResult::Signaled)
                if (queue.Pop())
                    ++popped;
            sawStop = true;
        },
        [&] { queue.Close(); }));
    ASSERT_TRUE(queue.Push(5));
    WaitFor([&] { return popped == 1; });
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(WorkerThread, StartsNoSecondThreadWhileTheFirstRuns)
{
    platform::Event release(platform::EventReset::Manual, false);
    std::atomic<int> runs{0};
    const auto body = [&](const platform::Event&)
    {
        ++runs;
        release.Wait(platform::kInfinite);
    };
    WorkerThread thread;
    ASSERT_TRUE(thread.Start(body));
    EXPECT_FALSE(thread.Start(body));
    // A body that ignores the stop event outlives Stop's short wait and is still collected later.
    EXPECT_FALSE(thread.Stop());
    EXPECT_TRUE(thread.IsRunning());
    release.Set();
    EXPECT_TRUE(thread.WaitEnded(platform::kInfinite));
    EXPECT_EQ(runs, 1);

    // The event is manual-reset and still set, so without this the second body would return at
    // once instead of blocking.
    release.Reset();
    ASSERT_TRUE(thread.Start(body)); // once ended, it starts again
    WaitFor([&] { return runs == 2; });
    release.Set();
    EXPECT_TRUE(thread.WaitEnded(platform::kInfinite)); // the body uses this test's own variables
}

TEST(WorkerThread, AThreadThatDoesNotEndIsLetGoAndFreesWhatItHoldsAsItEnds)
{
    const auto release = std::make_shared<platform::Event>(platform::EventReset::Manual, false);
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    // The count is the process's: threads let go by earlier tests end first.
    WaitFor([] { return WorkerThread::LetGoRunning() == 0; });
    const std::size_t before = 0;
    {
        WorkerThread thread;
        // The move leaves the body as the only owner, so watch expires only when the thread has
        // freed its body.
        ASSERT_TRUE(thread.Start([release, held = std::move(held)](const platform::Event&)
                                 { release->Wait(platform::kInfinite); }));
        EXPECT_FALSE(thread.Stop());
        thread.LetGo();
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(WorkerThread::LetGoRunning(), before + 1);
        ASSERT_TRUE(thread.Start([](const platform::Event&) {})) << "the thread let go keeps no other from starting";
        EXPECT_TRUE(thread.WaitEnded(platform::kInfinite));
        ASSERT_TRUE(thread.Start([release](const platform::Event&) { release->Wait(platform::kInfinite); }));
    } // the destructor lets this one go as well, after Stop's short wait
    // One thread was let go by LetGo and one by the destructor; the one that ended in between does
    // not count.
    EXPECT_EQ(WorkerThread::LetGoRunning(), before + 2);
    EXPECT_FALSE(watch.expired());
    release->Set();
    WaitFor([&] { return watch.expired() && WorkerThread::LetGoRunning() == before; });
}

TEST(WorkerThread, ABodyThatThrowsEndsItsThreadOnly)
{
    WorkerThread thread;
    ASSERT_TRUE(thread.Start([](const platform::Event&) { throw std::runtime_error("reader failed"); }));
    EXPECT_TRUE(thread.WaitEnded(platform::kInfinite));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(UsbTime, CountsMillisecondsForward)
{
    const double start = UsbTimeMs();
    platform::SleepMs(20);
    const double elapsed = UsbTimeMs() - start;
    EXPECT_GE(elapsed, 15.0); // the tick-count fallback steps in about 16 ms
    // The bounds also catch a wrong unit: 20 ms would read as 0.02 in seconds and as 20000 in
    // microseconds.
    EXPECT_LT(elapsed, 5000.0);
}
} // namespace
} // namespace VDNB2
