#include "camera/usb/WorkerThread.h"
#include "core/MutexGuard.h"
#include <utility>

namespace VDNB2
{
struct WorkerThread::State
{
    platform::Event stop{platform::EventReset::Manual, false};
    platform::Event ended{platform::EventReset::Manual, false};
};

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    Stop();
    WaitEnded(platform::kInfinite);
}

bool WorkerThread::Start(Body body, Wake wake)
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    if (m_state)
    {
        if (m_state->ended.Wait(0) != platform::WaitResult::Signaled)
            return false;
        m_thread.Join(platform::kInfinite);
        m_state.reset();
    }
    auto state = std::make_shared<State>();
    // The body shares the events: they stay valid for it whatever becomes of this object.
    auto run = [state, body = std::move(body)]
    {
        try
        {
            body(state->stop);
        }
        catch (...)
        {
            // A thread of ours never takes the host process down; the body's owner sees it as ended.
        }
        state->ended.Set();
    };
    if (!m_thread.Start(std::move(run), platform::ThreadPriority::TimeCritical))
        return false;
    m_state = std::move(state);
    m_wake = std::move(wake);
    return true;
}

bool WorkerThread::Stop()
{
    {
        MutexGuard guard(m_mutex, platform::kInfinite);
        if (!m_state)
            return true;
        m_state->stop.Set();
        if (m_wake)
            m_wake();
    }
    return WaitEnded(m_s_stopWaitMs);
}

bool WorkerThread::WaitEnded(uint32_t timeoutMs)
{
    std::shared_ptr<State> state;
    {
        MutexGuard guard(m_mutex, platform::kInfinite);
        state = m_state;
    }
    if (!state)
        return true;
    if (state->ended.Wait(timeoutMs) != platform::WaitResult::Signaled)
        return false;
    MutexGuard guard(m_mutex, platform::kInfinite);
    if (m_state == state)
    {
        m_thread.Join(platform::kInfinite);
        m_state.reset();
    }
    return true;
}

bool WorkerThread::IsRunning() const
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    return m_state && m_state->ended.Wait(0) != platform::WaitResult::Signaled;
}
} // namespace VDNB2
