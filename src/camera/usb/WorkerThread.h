#pragma once
// One thread of a USB transport: a body that runs until it is asked to stop, and a wake function that
// releases the body from whatever it blocks on (closing the queue it pops from, cancelling its read).
//
// A body may hang where nothing of ours can end it: in a read that a driver never completes, cancelled or not.
// Its owner then gives up on it after a bounded wait and lets it go. So a body owns what it uses (shared with
// its owner, never borrowed from it) and frees that itself when it ends.
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace VDNB2
{
class WorkerThread
{
public:
    /// The body gets the thread's stop event and looks at it (a zero-time wait) before each blocking step.
    using Body = std::function<void(const platform::Event& stop)>;
    using Wake = std::function<void()>;
    /// How long Stop waits for the body to return.
    static constexpr uint32_t m_s_stopWaitMs = 100;

    WorkerThread();
    /// Stops the thread and lets it go when it has not ended within Stop's wait.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    /// Starts `body` at time-critical priority. False, starting nothing, when the previous thread still
    /// runs or no thread could be made.
    bool Start(Body body, Wake wake = {});
    /// Sets the stop event and calls the wake function; waits for nothing.
    void Signal();
    /// Signal, then a wait of up to 100 ms. True when no thread runs afterwards; a thread that still runs is
    /// kept, for WaitEnded, LetGo or the destructor.
    bool Stop();
    /// Waits up to `timeoutMs` (or platform::kInfinite) for the body to return; true when no thread runs.
    bool WaitEnded(uint32_t timeoutMs);
    /// Gives up on a thread that still runs: it ends by itself, in its own time, and what its body holds goes
    /// with it. The wake function is dropped. Start may start another thread afterwards.
    void LetGo();
    bool IsRunning() const;

    /// Threads of the process that were let go while they ran and have not ended yet.
    static std::size_t LetGoRunning();

    struct State;

private:
    platform::Mutex m_mutex;        ///< guards the members below: Start and Stop may come from any thread
    std::shared_ptr<State> m_state; ///< the stop and end events, shared with the body; null when no thread
    platform::Thread m_thread;
    Wake m_wake;
};

/// How a transport's close waits for threads that do not end at once: this many passes, this long each.
inline constexpr int kTransportClosePasses = 5;
inline constexpr uint32_t kTransportClosePassMs = 500;

/// Stops `threads` together within a bound: up to `passes` passes of `passMs` each. Each pass signals every
/// thread that still runs (a read that began after the last wake is woken too) and waits for them until the
/// pass's time is up. True when all have ended; those that have not are still running and kept.
bool StopWorkerThreads(std::span<WorkerThread* const> threads, int passes, uint32_t passMs);
} // namespace VDNB2
