/*
 * Pins down what mutexes, events, semaphores and waits on several events promise, both within one
 * thread and between threads. Mutex ownership belongs to a thread, so whether a mutex is held can
 * only be seen from another thread; a helper runs such checks on a fresh thread and joins it
 * before the test goes on. Tests that block a thread keep its result in an atomic that starts as
 * Failed, so a wait that never returned cannot pass for a success. Waits with a time-out of 0
 * serve as probes of the current state, but a successful probe also takes the mutex, the auto
 * event or a semaphore count.
 */
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Process.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace VDNB2::platform
{
namespace
{
/// Runs `body` on another thread and waits for it.
template <typename Body> void OnOtherThread(Body body)
{
    Thread thread;
    // A failed ASSERT returns from this helper only; the calling test records the failure and
    // carries on.
    ASSERT_TRUE(thread.Start(body));
    // The endless join lets bodies capture the caller's locals by reference.
    ASSERT_TRUE(thread.Join(kInfinite));
}

std::string UniqueName(const char* what)
{
    // The process id keeps test programs running side by side apart, and the counter keeps calls
    // apart, so asking twice for "Mutex" gives two different names.
    static std::atomic<int> counter{0};
    return std::string("VDNB2PlatformTest_") + what + "_" + std::to_string(CurrentProcessId()) + "_" +
           std::to_string(counter++);
}

/// Waits up to ten seconds for `condition`, yielding in between.
template <typename Condition> bool Eventually(Condition condition)
{
    const uint32_t start = TickCount();
    while (!condition())
    {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        if (TickCount() - start > 10'000)
            return false;
        SleepMs(0);
    }
    return true;
}
} // namespace

TEST(Mutex, IsTakenAgainByItsOwnerAndTimesOutForOthersUntilFullyReleased)
{
    const Mutex mutex;
    ASSERT_TRUE(mutex.IsValid());
    EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled);
    // The owner gets the mutex again at once, but each successful wait adds a level that needs its
    // own Release.
    EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled);

    OnOtherThread([&] { EXPECT_EQ(mutex.Wait(20), WaitResult::Timeout); });
    mutex.Release();
    OnOtherThread([&] { EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout); }); // one level still held
    mutex.Release();
    OnOtherThread(
        [&]
        {
            EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled);
            mutex.Release();
        });
}

TEST(Mutex, ReleaseByAThreadThatDoesNotOwnItChangesNothing)
{
    const Mutex mutex;
    ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
    OnOtherThread(
        [&]
        {
            mutex.Release();
            // Release returns nothing, so the time-out is what shows that the real owner still
            // holds the mutex.
            EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout);
        });
    mutex.Release();
}

TEST(Mutex, WaiterGetsItWhenTheOwnerReleasesWithinTheTimeOut)
{
    const Mutex mutex;
    const Event waiting(EventReset::Manual, false);
    ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
    Thread waiter;
    std::atomic<WaitResult> result{WaitResult::Failed};
    ASSERT_TRUE(waiter.Start(
        [&]
        {
            // Set just before the wait, so the owner's Release may come before or during it; the
            // waiter must get the mutex either way.
            waiting.Set();
            result = mutex.Wait(kInfinite);
            mutex.Release();
        }));
    ASSERT_EQ(waiting.Wait(kInfinite), WaitResult::Signaled);
    mutex.Release();
    ASSERT_TRUE(waiter.Join(kInfinite));
    EXPECT_EQ(result.load(), WaitResult::Signaled);
}

TEST(Mutex, DuplicateIsTheSameMutexAndOutlivesTheOriginal)
{
    auto original = std::make_unique<Mutex>();
    const Mutex duplicate = original->Duplicate();
    ASSERT_TRUE(duplicate.IsValid());
    ASSERT_EQ(original->Wait(0), WaitResult::Signaled);
    OnOtherThread([&] { EXPECT_EQ(duplicate.Wait(0), WaitResult::Timeout); });
    EXPECT_EQ(duplicate.Wait(0), WaitResult::Signaled); // same owner, same object
    duplicate.Release();
    original->Release();
    // The mutex is free again by now, so the wait below tests only that the duplicate does not
    // depend on the original.
    original.reset();
    EXPECT_EQ(duplicate.Wait(0), WaitResult::Signaled);
    duplicate.Release();
}

TEST(Mutex, InvalidOnesFailEveryWait)
{
    Mutex mutex;
    const Mutex moved = std::move(mutex);
    EXPECT_FALSE(mutex.IsValid()); // NOLINT(bugprone-use-after-move): a moved-from mutex is invalid
    EXPECT_EQ(mutex.Wait(0), WaitResult::Failed);
    EXPECT_FALSE(mutex.Duplicate().IsValid());
    // Releasing an invalid mutex has to be harmless, since there is no result to check.
    mutex.Release();
    EXPECT_TRUE(moved.IsValid());
}

TEST(Mutex, OwnerThatEndsWithoutReleasingLeavesItAbandonedToTheNextWaiter)
{
    const Mutex mutex;
    // The helper's thread ends while it owns the mutex, which is what abandons it.
    OnOtherThread([&] { EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled); });
    // Abandoned still hands over ownership, so the caller must release the mutex just as after
    // Signaled.
    EXPECT_EQ(mutex.Wait(1000), WaitResult::Abandoned);
    OnOtherThread([&] { EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout); }); // now owned by this thread
    mutex.Release();
    EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled); // abandonment is reported once
    mutex.Release();
}

TEST(Mutex, SameNameGivesTheSameMutex)
{
    const std::string name = UniqueName("Mutex");
    const Mutex first(name.c_str());
    const Mutex second(name.c_str());
    const Mutex other(UniqueName("Mutex").c_str());
    ASSERT_TRUE(first.IsValid() && second.IsValid() && other.IsValid());
    ASSERT_EQ(first.Wait(0), WaitResult::Signaled);
    OnOtherThread(
        [&]
        {
            // Asked from another thread because the owner would be let in again through either
            // object, which would prove nothing.
            EXPECT_EQ(second.Wait(0), WaitResult::Timeout);
            EXPECT_EQ(other.Wait(0), WaitResult::Signaled);
            other.Release();
        });
    first.Release();
}

TEST(Event, ManualResetStaysSetForEveryWaiterUntilReset)
{
    const Event event(EventReset::Manual, false);
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
    event.Set();
    EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
    OnOtherThread([&] { EXPECT_EQ(event.Wait(0), WaitResult::Signaled); });
    event.Reset();
    EXPECT_EQ(event.Wait(10), WaitResult::Timeout);
}

TEST(Event, AutoResetReleasesOneWaitPerSet)
{
    const Event event(EventReset::Auto, true);
    // The event starts set, and this wait uses that up.
    EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
    event.Set();
    event.Set(); // setting a set event adds nothing
    EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    const Event event(EventReset::Auto, false);
    const Event ready(EventReset::Manual, false);
    Thread waiter;
    std::atomic<WaitResult> result{WaitResult::Failed};
    ASSERT_TRUE(waiter.Start(
        [&]
        {
            ready.Set();
            result = event.Wait(kInfinite);
        }));
    ASSERT_EQ(ready.Wait(kInfinite), WaitResult::Signaled);
    event.Set();
    ASSERT_TRUE(waiter.Join(kInfinite));
    EXPECT_EQ(result.load(), WaitResult::Signaled);
}

TEST(Event, NamedEventIsSharedAndKeepsItsStateWhenCreatedAgain)
{
    const std::string name = UniqueName("Event");
    // Opening must not create: the name is still unused, so there is nothing to open.
    EXPECT_FALSE(Event::OpenNamed(name.c_str()).IsValid());
    const Event created = Event::CreateNamed(name.c_str(), EventReset::Manual, true);
    ASSERT_TRUE(created.IsValid());
    // Asks for an unset event, but the name exists already, so the initial state is ignored and
    // the event stays set.
    const Event again = Event::CreateNamed(name.c_str(), EventReset::Manual, false);
    EXPECT_EQ(again.Wait(0), WaitResult::Signaled);
    const Event opened = Event::OpenNamed(name.c_str());
    ASSERT_TRUE(opened.IsValid());
    opened.Reset();
    // A reset through one object is seen through the other, as both stand for the same event.
    EXPECT_EQ(created.Wait(0), WaitResult::Timeout);
}

TEST(Event, InvalidOnesFail)
{
    const Event event;
    EXPECT_FALSE(event.IsValid());
    event.Set();
    EXPECT_EQ(event.Wait(0), WaitResult::Failed);
    const Event valid(EventReset::Manual, true);
    // One invalid event fails the whole wait, even though the one before it is set.
    EXPECT_FALSE(WaitAny({&valid, &event}, 0).has_value());
    EXPECT_FALSE(WaitAny({}, 0).has_value());
}

TEST(WaitAny, TakesTheLowestSignalledIndexAndResetsOnlyThatAutoEvent)
{
    const Event first(EventReset::Auto, false);
    const Event second(EventReset::Auto, true);
    const Event third(EventReset::Auto, true);
    // Indexes 1 and 2 are both set. The first call takes 1 and leaves 2 for the next call, after
    // which nothing is set and the last call times out.
    EXPECT_EQ(WaitAny({&first, &second, &third}, 0), std::optional<std::size_t>(1));
    EXPECT_EQ(second.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(WaitAny({&first, &second, &third}, 0), std::optional<std::size_t>(2));
    EXPECT_FALSE(WaitAny({&first, &second, &third}, 10).has_value());
}

TEST(WaitAny, ManualEventsStaySet)
{
    const Event stop(EventReset::Manual, true);
    const Event data(EventReset::Auto, true);
    EXPECT_EQ(WaitAny({&stop, &data}, 0), std::optional<std::size_t>(0));
    EXPECT_EQ(WaitAny({&stop, &data}, 0), std::optional<std::size_t>(0));
    // Still set, because both waits were answered by the manual event at index 0 and left this one
    // alone.
    EXPECT_EQ(data.Wait(0), WaitResult::Signaled);
}

TEST(WaitAny, WakesWhenAnEventIsSetOnAnotherThread)
{
    const Event stop(EventReset::Manual, false);
    const Event data(EventReset::Auto, false);
    Thread setter;
    ASSERT_TRUE(setter.Start([&] { data.Set(); }));
    // The setter may run before or during this wait; an auto event keeps its set state until a
    // wait takes it, so neither order loses the wake-up.
    EXPECT_EQ(WaitAny({&stop, &data}, kInfinite), std::optional<std::size_t>(1));
    ASSERT_TRUE(setter.Join(kInfinite));
    EXPECT_EQ(data.Wait(0), WaitResult::Timeout);
}

TEST(WaitAny, ConcurrentWaitersOnOneAutoEventTakeEachSetOnce)
{
    const Event work(EventReset::Auto, false);
    const Event stop(EventReset::Manual, false);
    constexpr int kSets = 200;
    std::atomic<int> taken{0};
    Thread workers[3];
    for (Thread& worker : workers)
        ASSERT_TRUE(worker.Start(
            [&]
            {
                // Index 1 is work; any other result, such as 0 for stop, ends the loop.
                while (WaitAny({&stop, &work}, kInfinite) == std::optional<std::size_t>(1))
                    ++taken;
            }));
    for (int i = 0; i < kSets; ++i)
    {
        work.Set();
        // Each set must be taken before the next one, because two sets of an auto event with no
        // wait in between count as one and the total would fall short of 200.
        ASSERT_TRUE(Eventually([&] { return taken.load() >= i + 1; })) << "set " << i << " was not taken";
    }
    // A manual event stays set, so this one call ends all three workers.
    stop.Set();
    for (Thread& worker : workers)
        ASSERT_TRUE(worker.Join(kInfinite));
    // The loop above only shows that at least 200 were taken; a higher total would mean that one
    // set had released two waits.
    EXPECT_EQ(taken.load(), kSets);
}

TEST(Semaphore, CountsBetweenZeroAndItsMaximum)
{
    const Semaphore semaphore(1, 2);
    ASSERT_TRUE(semaphore.IsValid());
    // Takes the count from 1 to its maximum of 2, which is why exactly two waits succeed below.
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release()); // would pass the maximum of 2
    EXPECT_EQ(semaphore.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(semaphore.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(semaphore.Wait(10), WaitResult::Timeout);
    // The count is 0 here and 3 is more than the maximum of 2. A release is granted whole or not
    // at all, so the release of 2 that follows still fits.
    EXPECT_FALSE(semaphore.Release(3));
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(1)); // the refused release of 3 left the count as it was
}

TEST(Semaphore, RefusesImpossibleCounts)
{
    struct Counts
    {
        int32_t initial;
        int32_t maximum;
    };
    // In turn: a negative start, a start above the maximum, and a maximum of zero.
    for (const Counts counts : {Counts{-1, 1}, Counts{2, 1}, Counts{0, 0}})
    {
        const Semaphore semaphore(counts.initial, counts.maximum);
        EXPECT_FALSE(semaphore.IsValid()) << counts.initial << "/" << counts.maximum;
        EXPECT_EQ(semaphore.Wait(0), WaitResult::Failed);
        EXPECT_FALSE(semaphore.Release());
    }
    // Even a valid semaphore refuses a release of zero.
    EXPECT_FALSE(Semaphore(0, 1).Release(0));
}

TEST(Semaphore, ReleaseWakesAWaiterOnAnotherThread)
{
    const Semaphore semaphore(0, 10);
    Thread waiter;
    std::atomic<WaitResult> result{WaitResult::Failed};
    ASSERT_TRUE(waiter.Start([&] { result = semaphore.Wait(kInfinite); }));
    EXPECT_TRUE(semaphore.Release());
    ASSERT_TRUE(waiter.Join(kInfinite));
    EXPECT_EQ(result.load(), WaitResult::Signaled);
    // The one release was used up by the waiter.
    EXPECT_EQ(semaphore.Wait(0), WaitResult::Timeout);
}
} // namespace VDNB2::platform
