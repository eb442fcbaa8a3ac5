#pragma once
// A thread that runs one function. Ending it is the owner's job: signal it, cancel its I/O, then Join.
#include "platform/Wait.h"
#include <functional>
#include <memory>

namespace VDNB2::platform
{
enum class ThreadPriority
{
    Lowest,
    Normal,
    TimeCritical,
};

class Thread
{
public:
    Thread();
    ~Thread(); ///< a thread that still runs is let go, never waited for
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts `body` on a new thread; false when no thread could be made. A running thread is let go first.
    bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
    /// True from a successful Start until the body has returned.
    bool IsRunning() const;
    /// Waits up to `timeoutMs` for the body to return. On success the thread is gone; on time-out it is let
    /// go (still running, no longer owned) and false is returned.
    bool Join(uint32_t timeoutMs);
    /// True when called on this thread itself.
    bool IsCurrent() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

uint32_t CurrentThreadId();
void SleepMs(uint32_t milliseconds);
} // namespace VDNB2::platform
