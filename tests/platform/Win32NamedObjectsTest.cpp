// Named mutexes and events shared with another process.
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include <gtest/gtest.h>
#include <string>

namespace VDNB2::platform
{
// Takes the named mutex, says so through the named ready event, waits for the named done event and ends
// without releasing the mutex.
NB_CHILD_MAIN(HoldNamedMutex)
{
    if (arguments.size() != 1)
        return 2;
    const std::string& base = arguments[0];
    const Mutex mutex((base + "_Mutex").c_str());
    const Event ready = Event::OpenNamed((base + "_Ready").c_str());
    const Event done = Event::OpenNamed((base + "_Done").c_str());
    if (!mutex.IsValid() || !ready.IsValid() || !done.IsValid())
        return 3;
    if (mutex.Wait(0) != WaitResult::Signaled)
        return 4;
    ready.Set();
    return done.Wait(30'000) == WaitResult::Signaled ? 0 : 5;
}

TEST(NamedObjects, AreSharedWithAnotherProcessWhoseEndAbandonsTheMutex)
{
    const std::string base = "VDNB2PlatformPeer_" + std::to_string(CurrentProcessId());
    const Event ready = Event::CreateNamed((base + "_Ready").c_str(), EventReset::Manual, false);
    const Event done = Event::CreateNamed((base + "_Done").c_str(), EventReset::Manual, false);
    const Mutex mutex((base + "_Mutex").c_str());
    ASSERT_TRUE(ready.IsValid() && done.IsValid() && mutex.IsValid());

    test::ChildProcess child("HoldNamedMutex", {base});
    ASSERT_TRUE(child.IsStarted());
    ASSERT_EQ(ready.Wait(30'000), WaitResult::Signaled);
    EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout); // the child owns it
    done.Set();
    EXPECT_EQ(child.Wait(30'000), std::optional<int>(0));
    EXPECT_EQ(mutex.Wait(5'000), WaitResult::Abandoned);
    mutex.Release();
}
} // namespace VDNB2::platform
