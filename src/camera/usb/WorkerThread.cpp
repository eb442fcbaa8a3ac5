#include "camera/usb/WorkerThread.h"
#include "camera/usb/UsbTime.h"
#include "core/MutexGuard.h"
#include <atomic>
#include <utility>

namespace VDNB2
{
namespace
{
std::atomic<std::size_t> g_letGoRunning{0};

/// Bits of WorkerThread::State::fate: whichever of the two comes second settles the count of threads let go.
constexpr unsigned kEnded = 1;
constexpr unsigned kLetGo = 2;
} // namespace

struct WorkerThread::State
{
    platform::Event stop{platform::EventReset::Manual, false};
    platform::Event ended{platform::EventReset::Manual, false};
    std::atomic<unsigned> fate{0};
};

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    if (!Stop())
        LetGo();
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
    auto run = [state, body = std::move(body)]() mutable
    {
        try
        {
            body(state->stop);
        }
        catch (...)
        {
            // A thread of ours never takes the host process down; the body's owner sees it as ended.
        }
        body = nullptr; // what the body holds goes before the thread counts as ended
        state->ended.Set();
        if ((state->fate.fetch_or(kEnded) & kLetGo) != 0)
            --g_letGoRunning;
    };
    if (!m_thread.Start(std::move(run), platform::ThreadPriority::TimeCritical))
        return false;
    m_state = std::move(state);
    m_wake = std::move(wake);
    return true;
}

void WorkerThread::Signal()
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    if (!m_state)
        return;
    m_state->stop.Set();
    if (m_wake)
        m_wake();
}

bool WorkerThread::Stop()
{
    Signal();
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
        m_wake = nullptr; // what it holds (a file, a queue) goes with the thread
    }
    return true;
}

void WorkerThread::LetGo()
{
    std::shared_ptr<State> state;
    Wake wake;
    {
        MutexGuard guard(m_mutex, platform::kInfinite);
        state = std::move(m_state);
        wake = std::move(m_wake);
        m_thread = platform::Thread();
    }
    if (!state)
        return;
    // Counted first, so that the count never dips below the threads it stands for.
    ++g_letGoRunning;
    if ((state->fate.fetch_or(kLetGo) & kEnded) != 0)
        --g_letGoRunning;
}

bool WorkerThread::IsRunning() const
{
    MutexGuard guard(m_mutex, platform::kInfinite);
    return m_state && m_state->ended.Wait(0) != platform::WaitResult::Signaled;
}

std::size_t WorkerThread::LetGoRunning()
{
    return g_letGoRunning.load();
}

bool StopWorkerThreads(std::span<WorkerThread* const> threads, int passes, uint32_t passMs)
{
    const auto allEnded = [&]
    {
        bool ended = true;
        for (WorkerThread* thread : threads)
            ended = thread->WaitEnded(0) && ended;
        return ended;
    };
    for (int pass = 0; pass < passes; ++pass)
    {
        const double passEnd = UsbTimeMs() + passMs;
        for (WorkerThread* thread : threads)
            thread->Signal();
        for (WorkerThread* thread : threads)
        {
            const double left = passEnd - UsbTimeMs();
            thread->WaitEnded(left > 0.0 ? static_cast<uint32_t>(left) : 0);
        }
        if (allEnded())
            return true;
    }
    return allEnded();
}
} // namespace VDNB2
