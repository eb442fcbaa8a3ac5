#include "platform/Mutex.h"
#include "HostWait.h"
#include "Immortal.h"
#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace VDNB2::platform
{
struct Mutex::Impl
{
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;  // guarded by mutex
    uint32_t count = 0;     // guarded by mutex; levels of ownership held by owner
    bool abandoned = false; // guarded by mutex; the last owner ended while holding it
};

namespace
{
// The mutexes that the calling thread owns. When the thread ends, each is marked abandoned and handed on,
// as the system does for a thread that ends without releasing its mutexes.
struct OwnedMutexes
{
    std::vector<std::shared_ptr<Mutex::Impl>> held;

    ~OwnedMutexes()
    {
        const std::thread::id self = std::this_thread::get_id();
        for (const auto& impl : held)
        {
            std::lock_guard lock(impl->mutex);
            if (impl->owner != self)
                continue;
            impl->owner = {};
            impl->count = 0;
            impl->abandoned = true;
            impl->released.notify_one();
        }
    }
};
thread_local OwnedMutexes t_owned;

struct NamedMutexes
{
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Mutex::Impl>> byName; // guarded by mutex
};

NamedMutexes& Names()
{
    static host::Immortal<NamedMutexes> names;
    return *names;
}
} // namespace

Mutex::Mutex() : m_impl(std::make_shared<Impl>()) {}

Mutex::Mutex(const char* name)
{
    if (name == nullptr)
    {
        m_impl = std::make_shared<Impl>();
        return;
    }
    NamedMutexes& names = Names();
    std::lock_guard lock(names.mutex);
    std::weak_ptr<Impl>& entry = names.byName[name];
    m_impl = entry.lock();
    if (!m_impl)
    {
        m_impl = std::make_shared<Impl>();
        entry = m_impl;
    }
}

Mutex::Mutex(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Mutex::~Mutex() = default;
Mutex::Mutex(Mutex&& other) noexcept = default;
Mutex& Mutex::operator=(Mutex&& other) noexcept = default;

bool Mutex::IsValid() const
{
    return m_impl != nullptr;
}

Mutex Mutex::Duplicate() const
{
    return Mutex(m_impl);
}

WaitResult Mutex::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_impl->mutex);
    if (m_impl->owner == self)
    {
        ++m_impl->count;
        return WaitResult::Signaled;
    }
    if (!host::WaitUntilReady(m_impl->released, lock, timeoutMs, [&] { return m_impl->count == 0; }))
        return WaitResult::Timeout;
    m_impl->owner = self;
    m_impl->count = 1;
    t_owned.held.push_back(m_impl);
    const bool abandoned = m_impl->abandoned;
    m_impl->abandoned = false;
    return abandoned ? WaitResult::Abandoned : WaitResult::Signaled;
}

void Mutex::Release() const
{
    if (!m_impl)
        return;
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->owner != std::this_thread::get_id() || m_impl->count == 0)
        return; // not the owner: the system refuses the release
    if (--m_impl->count != 0)
        return;
    m_impl->owner = {};
    auto& held = t_owned.held;
    if (const auto entry = std::find(held.begin(), held.end(), m_impl); entry != held.end())
        held.erase(entry);
    m_impl->released.notify_one();
}
} // namespace VDNB2::platform
