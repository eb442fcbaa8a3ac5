#include "platform/Thread.h"
#include "HostWait.h"
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace VDNB2::platform
{
// The start record, shared by the owner and the thread itself; whichever lets go last frees it.
struct Thread::Impl
{
    std::function<void()> body;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id id;    // guarded by mutex
    bool finished = false; // guarded by mutex
};

namespace
{
void RunBody(const std::shared_ptr<Thread::Impl>& impl)
{
    {
        std::lock_guard lock(impl->mutex);
        impl->id = std::this_thread::get_id();
    }
    try
    {
        impl->body();
    }
    catch (...)
    {
        // An exception must not end the application's process; the owner sees the thread as finished.
    }
    impl->body = nullptr; // what the body captured goes before the owner learns that the thread ended
    std::lock_guard lock(impl->mutex);
    impl->finished = true;
    impl->changed.notify_all();
}

void LetGo(std::shared_ptr<Thread::Impl>& impl)
{
    if (impl && impl->thread.joinable())
        impl->thread.detach();
    impl.reset();
}
} // namespace

Thread::Thread() = default;

Thread::~Thread()
{
    LetGo(m_impl);
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other)
    {
        LetGo(m_impl);
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

bool Thread::Start(std::function<void()> body, ThreadPriority /*priority: the host runs every thread alike*/)
{
    LetGo(m_impl);
    // In place before the thread runs, so that the body may ask this object whether it is current.
    m_impl = std::make_shared<Impl>();
    m_impl->body = std::move(body);
    try
    {
        m_impl->thread = std::thread(RunBody, m_impl);
    }
    catch (const std::system_error&)
    {
        m_impl.reset();
        return false;
    }
    return true;
}

bool Thread::IsRunning() const
{
    if (!m_impl)
        return false;
    std::lock_guard lock(m_impl->mutex);
    return !m_impl->finished;
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (!m_impl)
        return true;
    if (IsCurrent())
    {
        LetGo(m_impl); // a thread cannot outlive its own wait for itself
        return false;
    }
    bool finished = false;
    {
        std::unique_lock lock(m_impl->mutex);
        finished = host::WaitUntilReady(m_impl->changed, lock, timeoutMs, [&] { return m_impl->finished; });
    }
    if (finished)
    {
        m_impl->thread.join();
        m_impl.reset();
        return true;
    }
    LetGo(m_impl);
    return false;
}

bool Thread::IsCurrent() const
{
    if (!m_impl)
        return false;
    std::lock_guard lock(m_impl->mutex);
    return m_impl->id == std::this_thread::get_id();
}

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace VDNB2::platform
