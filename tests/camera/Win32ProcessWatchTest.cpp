// The process watch against the system's own list of processes: a running program is found by its file name
// and by the names that its version block gives.
#include "camera/ProcessWatch.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <windows.h>

namespace VDNB2
{
namespace
{
constexpr uint32_t kStopWaitMs = 10000;

/// The probe program beside the test program, running until the object goes.
class ProbeProcess
{
public:
    ProbeProcess()
    {
        const std::string program = platform::CurrentProcessPath();
        std::string command = "\"" + program.substr(0, platform::FindFileName(program)) + "nb_watch_probe.exe\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &m_process) != FALSE;
    }
    ~ProbeProcess() { End(); }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    bool IsStarted() const { return m_started; }
    /// Ends the probe and waits until it has gone.
    bool End()
    {
        if (!m_started)
            return true;
        m_started = false;
        TerminateProcess(m_process.hProcess, 0);
        const bool ended = WaitForSingleObject(m_process.hProcess, kStopWaitMs) == WAIT_OBJECT_0;
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        return ended;
    }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

/// Adds a name to a running watch and waits for the scan that it asks for: whether that found nothing.
bool ClearWithWatchedName(ProcessWatch& watch, const std::string& name)
{
    EXPECT_TRUE(watch.AddWatchedName(name));
    return watch.IsClear();
}

TEST(Win32ProcessWatch, ARunningProgramIsFoundByItsFileNameOrByTheNamesOfItsVersionBlock)
{
    ProbeProcess probe;
    ASSERT_TRUE(probe.IsStarted());
    // The probe's file is nb_watch_probe.exe; its version block names WatchProbeOriginal.EXE and the product
    // "Watch Probe Product".
    const std::pair<const char*, bool> cases[] = {
        {"nb_watch_probe", true},
        {"watchprobeoriginal", true},
        {"watch probe product", true},
        {"watch probe", false},
    };
    for (const auto& [name, found] : cases)
    {
        ProcessWatch watch;
        ASSERT_TRUE(watch.StartThread());
        EXPECT_EQ(ClearWithWatchedName(watch, name), !found) << name;
        EXPECT_TRUE(watch.StopThread(kStopWaitMs));
    }

    ProcessWatch watch;
    ASSERT_TRUE(watch.StartThread());
    ASSERT_FALSE(ClearWithWatchedName(watch, "watchprobeoriginal"));
    ASSERT_TRUE(probe.End());
    EXPECT_TRUE(ClearWithWatchedName(watch, "watchprobeoriginal")) << "the next scan after the probe has ended";
    EXPECT_TRUE(watch.StopThread(kStopWaitMs));
}
} // namespace
} // namespace VDNB2
