// Named mutexes and events shared with another process.
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Mutex.h"
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace VDNB2::platform
{
namespace
{
/// Runs the peer program beside the tests with the names' common part.
PROCESS_INFORMATION StartPeer(const std::string& base)
{
    const std::string program = ModuleFileName(nullptr);
    const std::string peer = program.substr(0, FindFileName(program)) + "nb_named_object_peer.exe";
    std::string commandLine = "\"" + peer + "\" " + base;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(peer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return {};
    return process;
}
} // namespace

TEST(NamedObjects, AreSharedWithAnotherProcessAndItsEndAbandonsTheMutex)
{
    const std::string base = "VDNB2PlatformPeer_" + std::to_string(GetCurrentProcessId());
    const Event ready = Event::CreateNamed((base + "_Ready").c_str(), EventReset::Manual, false);
    const Event done = Event::CreateNamed((base + "_Done").c_str(), EventReset::Manual, false);
    const Mutex mutex((base + "_Mutex").c_str());
    ASSERT_TRUE(ready.IsValid() && done.IsValid() && mutex.IsValid());

    const PROCESS_INFORMATION peer = StartPeer(base);
    ASSERT_NE(peer.hProcess, nullptr) << "the peer program did not start";
    EXPECT_EQ(ready.Wait(30'000), WaitResult::Signaled);
    EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout); // the peer owns it
    done.Set();
    EXPECT_EQ(WaitForSingleObject(peer.hProcess, 30'000), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    GetExitCodeProcess(peer.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(peer.hThread);
    CloseHandle(peer.hProcess);
    EXPECT_EQ(mutex.Wait(5'000), WaitResult::Abandoned);
    mutex.Release();
}
} // namespace VDNB2::platform
