#include "platform/Thread.h"
#include "OwnedHandle.h"

namespace VDNB2::platform
{
struct Thread::Impl
{
    win32::OwnedHandle handle;
    DWORD id = 0;
};

namespace
{
// Owned by the new thread from its first instruction on.
struct StartRecord
{
    std::function<void()> body;
};

DWORD WINAPI RunBody(void* parameter)
{
    const std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(parameter));
    try
    {
        record->body();
    }
    catch (...)
    {
        // An exception must not end the application's process; the owner sees the thread as finished.
    }
    return 0;
}

int SystemPriority(ThreadPriority priority)
{
    switch (priority)
    {
    case ThreadPriority::Lowest:
        return THREAD_PRIORITY_LOWEST;
    case ThreadPriority::TimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    case ThreadPriority::Normal:
        break;
    }
    return THREAD_PRIORITY_NORMAL;
}
} // namespace

Thread::Thread() = default;
Thread::~Thread() = default; // closing the handle lets a running thread go
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;

bool Thread::Start(std::function<void()> body, ThreadPriority priority)
{
    m_impl.reset();
    auto record = std::make_unique<StartRecord>();
    record->body = std::move(body);
    auto impl = std::make_shared<Impl>();
    // Suspended until its priority is set, so that the body runs at the asked priority from the start.
    impl->handle = win32::OwnedHandle(CreateThread(nullptr, 0, RunBody, record.get(), CREATE_SUSPENDED, &impl->id));
    if (!impl->handle)
        return false;
    static_cast<void>(record.release()); // the thread owns it now
    SetThreadPriority(impl->handle.Get(), SystemPriority(priority));
    // In place before the thread runs, so that the body may ask this object whether it is current.
    m_impl = std::move(impl);
    ResumeThread(m_impl->handle.Get());
    return true;
}

bool Thread::IsRunning() const
{
    return m_impl && WaitForSingleObject(m_impl->handle.Get(), 0) == WAIT_TIMEOUT;
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (!m_impl)
        return true;
    const bool ended = !IsCurrent() && WaitForSingleObject(m_impl->handle.Get(), timeoutMs) == WAIT_OBJECT_0;
    m_impl.reset();
    return ended;
}

bool Thread::IsCurrent() const
{
    return m_impl && m_impl->id == GetCurrentThreadId();
}

uint32_t CurrentThreadId()
{
    return GetCurrentThreadId();
}

void SleepMs(uint32_t milliseconds)
{
    Sleep(milliseconds);
}
} // namespace VDNB2::platform
