#pragma once
// Lets camera kinds name programs that must not run while frames are handed out: a low-priority thread scans
// the running processes and remembers which match the watch list; frame delivery asks whether none does.
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace VDNB2
{
/// Lower case, and cut at the last ".exe" (Foo.EXE and foo.exe.bak both give foo).
std::string NormalizeProcessName(const std::string& name);

class ProcessWatch
{
public:
    ProcessWatch();
    /// Asks a running thread to end without waiting for it; the thread keeps what it uses alive itself.
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    /// Adds a normalised program name to the watch list and asks the thread for a scan at once.
    /// False when the list's lock timed out.
    bool AddWatchedName(const std::string& name);
    /// True when the normalised `name` is on the watch list (false when the list's lock timed out).
    bool IsWatched(const std::string& name) const;
    /// Replaces the set of watched programs found running (nothing changes when the lock timed out).
    void SetFoundProcesses(const std::set<std::string>& found);
    /// Waits up to 5,000 ms for a requested scan to finish, then tells whether no watched program was found.
    /// A time-out counts as clear.
    bool IsClear() const;

    /// Starts the watch thread unless it runs; false when no thread could be made.
    bool StartThread();
    /// Asks the thread to end and waits up to `timeoutMs`; true when no thread runs afterwards.
    bool StopThread(uint32_t timeoutMs);
    bool IsThreadRunning() const;

    struct State;

private:
    std::shared_ptr<State> m_state; ///< shared with the thread, which may outlive this object
    platform::Mutex m_threadMutex;  ///< guards m_thread: starts and stops may come from any thread
    platform::Thread m_thread;
};
} // namespace VDNB2
