#pragma once
// One thread of a USB transport: a body that runs until it is asked to stop, and a wake function that
// releases the body from whatever it blocks on (closing the queue it pops from, cancelling its read).
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include <cstdint>
#include <functional>
#include <memory>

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
    /// Stops the thread and waits for its body to return without limit, so that nothing the body uses is
    /// freed under it: the owner must have made every blocking step of the body end on its wake function.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    /// Starts `body` at time-critical priority. False, starting nothing, when the previous thread still
    /// runs or no thread could be made.
    bool Start(Body body, Wake wake = {});
    /// Sets the stop event, calls the wake function and waits up to 100 ms. True when no thread runs
    /// afterwards; a thread that still runs is kept, for WaitEnded or the destructor.
    bool Stop();
    /// Waits up to `timeoutMs` (or platform::kInfinite) for the body to return; true when no thread runs.
    bool WaitEnded(uint32_t timeoutMs);
    bool IsRunning() const;

    struct State;

private:
    platform::Mutex m_mutex;        ///< guards the members below: Start and Stop may come from any thread
    std::shared_ptr<State> m_state; ///< the stop and end events, shared with the body; null when no thread
    platform::Thread m_thread;
    Wake m_wake;
};
} // namespace VDNB2
