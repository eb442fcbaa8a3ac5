/*
 * Builds waitable events from a mutex, a condition variable and a flag, held in shared state so
 * that handles made or opened under one name act on the same event. A thread that waits for a
 * single event sleeps on that event's own condition variable, while WaitAny registers one Waiter
 * with each of its events and sleeps on that. Set serves both kinds: it raises the flag, then
 * wakes the sleepers. Being woken is no promise, since the signal goes to whoever takes it first
 * under the event's mutex.
 */
#include "platform/Event.h"
#include "HostWait.h"
#include "Immortal.h"
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace VDNB2::platform
{
namespace
{
// One caller of WaitAny. Each event it waits for knows it while the call lasts and wakes it when set.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable woken;
    bool notified = false; // guarded by mutex
};
} // namespace

struct Event::Impl
{
    explicit Impl(EventReset resetMode, bool initiallySet) : manual(resetMode == EventReset::Manual), set(initiallySet)
    {
    }

    /// Takes the signal when there is one; an automatic-reset event is reset by that. Needs `mutex`.
    bool TakeSignal()
    {
        if (!set)
            return false;
        if (!manual)
            set = false;
        return true;
    }

    const bool manual;
    std::mutex mutex;
    std::condition_variable changed;
    bool set;                     // guarded by mutex
    std::vector<Waiter*> waiters; // guarded by mutex; the WaitAny calls that include this event
};

namespace
{
struct NamedEvents
{
    std::mutex mutex;
    // Weak, so a name does not keep its event alive. Once the last handle is gone, the next
    // CreateNamed under that name builds a new event.
    std::map<std::string, std::weak_ptr<Event::Impl>> byName; // guarded by mutex
};

NamedEvents& Names()
{
    static host::Immortal<NamedEvents> names;
    return *names;
}
} // namespace

Event::Event() = default;
Event::Event(EventReset reset, bool initiallySet) : m_impl(std::make_shared<Impl>(reset, initiallySet)) {}
Event::Event(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Event::~Event() = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;

Event Event::CreateNamed(const char* name, EventReset reset, bool initiallySet)
{
    if (name == nullptr)
        return Event(reset, initiallySet);
    NamedEvents& names = Names();
    std::lock_guard lock(names.mutex);
    // An unknown name gets an empty entry here, whose lock() gives null just as an expired one
    // does, so both take the same path below. For a live event, `reset` and `initiallySet` are
    // ignored.
    std::weak_ptr<Impl>& entry = names.byName[name];
    std::shared_ptr<Impl> impl = entry.lock();
    if (!impl)
    {
        impl = std::make_shared<Impl>(reset, initiallySet);
        entry = impl;
    }
    return Event(std::move(impl));
}

Event Event::OpenNamed(const char* name)
{
    if (name == nullptr)
        return Event();
    NamedEvents& names = Names();
    std::lock_guard lock(names.mutex);
    const auto found = names.byName.find(name);
    return found == names.byName.end() ? Event() : Event(found->second.lock());
}

bool Event::IsValid() const
{
    return m_impl != nullptr;
}

void Event::Set() const
{
    if (!m_impl)
        return;
    std::lock_guard lock(m_impl->mutex);
    m_impl->set = true;
    // All are woken even for an automatic-reset event: each checks the flag again under the mutex,
    // the first one takes it and the others go on sleeping.
    m_impl->changed.notify_all();
    for (Waiter* waiter : m_impl->waiters)
    {
        // Lock order is event first, then waiter. WaitAny keeps to it by never taking an event's
        // mutex while it holds the waiter's.
        std::lock_guard waiterLock(waiter->mutex);
        waiter->notified = true;
        waiter->woken.notify_one();
    }
}

void Event::Reset() const
{
    if (!m_impl)
        return;
    std::lock_guard lock(m_impl->mutex);
    m_impl->set = false;
}

WaitResult Event::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    std::unique_lock lock(m_impl->mutex);
    if (!host::WaitUntilReady(m_impl->changed, lock, timeoutMs, [&] { return m_impl->set; }))
        return WaitResult::Timeout;
    // The lock is still held since the flag was seen set, so no other thread can take the signal
    // in between.
    m_impl->TakeSignal();
    return WaitResult::Signaled;
}

std::optional<std::size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs)
{
    std::vector<std::shared_ptr<Event::Impl>> impls;
    for (const Event* event : events)
    {
        // One null or invalid event fails the whole call. This comes before any registration, so
        // there is nothing to undo.
        if (event == nullptr || !event->m_impl)
            return std::nullopt;
        impls.push_back(event->m_impl);
    }
    if (impls.empty())
        return std::nullopt;

    // The waiter is known to every event before the first look, so that no Set between a look and the wait
    // is missed.
    Waiter waiter;
    for (const auto& impl : impls)
    {
        std::lock_guard lock(impl->mutex);
        impl->waiters.push_back(&waiter);
    }
    // Fixed once, so that wake-ups whose signal another thread took do not stretch the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<std::size_t> chosen;
    for (;;)
    {
        {
            std::lock_guard lock(waiter.mutex);
            // Must come before the look at the events: a Set during the look then leaves the mark
            // standing, and the wait below returns at once. Clearing it afterwards would lose that
            // Set.
            waiter.notified = false;
        }
        // The lowest index wins and the look stops there. With events 1 and 2 both set, the result
        // is 1 and event 2 keeps its signal.
        for (std::size_t i = 0; i < impls.size() && !chosen; ++i)
        {
            std::lock_guard lock(impls[i]->mutex);
            if (impls[i]->TakeSignal())
                chosen = i;
        }
        if (chosen)
            break;
        std::unique_lock lock(waiter.mutex);
        const auto notified = [&] { return waiter.notified; };
        if (timeoutMs == kInfinite)
            waiter.woken.wait(lock, notified);
        else if (!waiter.woken.wait_until(lock, deadline, notified))
            break;
    }
    for (const auto& impl : impls)
    {
        std::lock_guard lock(impl->mutex);
        auto& waiters = impl->waiters;
        // The waiter lives on this call's stack, so every registration must go before returning.
        // An event listed twice was registered twice, and each pass removes one entry.
        waiters.erase(std::find(waiters.begin(), waiters.end(), &waiter));
    }
    return chosen;
}
} // namespace VDNB2::platform
