#include "core/MutexGuard.h"

#include "platform/Thread.h"
#include <atomic>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
// Runs `body` on a thread of its own and waits for it.
template <typename Body> void OnOtherThread(Body body)
{
    platform::Thread thread;
    ASSERT_TRUE(thread.Start(body));
    ASSERT_TRUE(thread.Join(10000));
}

bool TakenElsewhere(const platform::Mutex& mutex, uint32_t timeoutMs)
{
    std::atomic<bool> taken{false};
    OnOtherThread([&] { taken = static_cast<bool>(MutexGuard(mutex, timeoutMs)); });
    return taken;
}

TEST(MutexGuard, HoldsTheMutexUntilItEnds)
{
    platform::Mutex mutex;
    {
        MutexGuard guard(mutex, kRegistryLockTimeout);
        ASSERT_TRUE(guard);
        EXPECT_FALSE(TakenElsewhere(mutex, 20)) << "another thread must time out instead of blocking";
        MutexGuard nested(mutex, 0);
        EXPECT_TRUE(static_cast<bool>(nested)) << "the owning thread takes it again";
    }
    EXPECT_TRUE(TakenElsewhere(mutex, 0)) << "both levels are released";
}

TEST(MutexGuard, FailsWithoutAMutex)
{
    platform::Mutex moved;
    platform::Mutex invalid = std::move(moved);
    (void)invalid;
    MutexGuard guard(moved, kRegistryLockTimeout);
    EXPECT_FALSE(static_cast<bool>(guard));
}

TEST(MutexGuard, ATimedOutGuardReleasesNothing)
{
    platform::Mutex mutex;
    MutexGuard owner(mutex, 0);
    ASSERT_TRUE(owner);
    OnOtherThread(
        [&]
        {
            {
                MutexGuard failed(mutex, 0);
                EXPECT_FALSE(failed);
            }
            EXPECT_FALSE(static_cast<bool>(MutexGuard(mutex, 0))) << "the owner still holds it";
        });
}

TEST(MutexGuard, AMutexLeftByAnEndedThreadFailsOnceAndIsFreeAgain)
{
    platform::Mutex mutex;
    OnOtherThread([&] { ASSERT_EQ(mutex.Wait(0), platform::WaitResult::Signaled); }); // ends without releasing
    EXPECT_FALSE(static_cast<bool>(MutexGuard(mutex, 1000)));
    EXPECT_TRUE(TakenElsewhere(mutex, 0)) << "the failed guard must not keep the abandoned mutex";
}
} // namespace
} // namespace VDNB2
