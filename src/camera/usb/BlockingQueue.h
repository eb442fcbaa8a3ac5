#pragma once
// A first-in first-out queue that hands items from the threads that push to the one thread that pops.
// Pop blocks until an item comes or the queue is closed; Push waits while the queue is full.
#include "platform/Mutex.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace VDNB2
{
template <class Item> class BlockingQueue
{
public:
    static constexpr std::size_t m_s_capacity = 1024;
    /// How long a push onto a full queue sleeps before it looks again.
    static constexpr uint32_t m_s_fullPollMs = 500;

    BlockingQueue() = default;
    ~BlockingQueue() { Close(); }
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    /// Queues `item` at the tail. While the queue is full, waits for room. False, with the item dropped,
    /// when the queue is or becomes closed.
    bool Push(Item item)
    {
        Lock lock(m_mutex);
        while (!m_closed && m_items.size() >= m_s_capacity)
        {
            lock.Unlock();
            platform::SleepMs(m_s_fullPollMs);
            lock.Relock();
        }
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_pushed.Release();
        return true;
    }

    /// The item at the head, waiting without limit for one; nothing once the queue is closed.
    std::optional<Item> Pop()
    {
        Lock lock(m_mutex);
        while (m_items.empty() && !m_closed)
        {
            lock.Unlock();
            m_pushed.Wait(platform::kInfinite);
            lock.Relock();
        }
        if (m_closed || m_items.empty())
            return std::nullopt;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    /// Discards every queued item, refuses further pushes and wakes a waiting Pop.
    void Close()
    {
        Lock lock(m_mutex);
        m_items.clear();
        if (!m_closed)
        {
            m_closed = true;
            m_pushed.Release();
        }
    }

    std::size_t Size() const
    {
        Lock lock(m_mutex);
        return m_items.size();
    }

private:
    /// The queue's own mutex, waited for without limit.
    class Lock
    {
    public:
        explicit Lock(const platform::Mutex& mutex) : m_mutex(mutex) { Relock(); }
        ~Lock() { Unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        void Relock()
        {
            m_mutex.Wait(platform::kInfinite);
            m_held = true;
        }
        void Unlock()
        {
            if (m_held)
                m_mutex.Release();
            m_held = false;
        }

    private:
        const platform::Mutex& m_mutex;
        bool m_held = false;
    };

    platform::Mutex m_mutex;
    /// Counts pushes (and the close) so that Pop sleeps while there is nothing to take. A count left over
    /// from items taken without waiting only costs Pop one more look.
    platform::Semaphore m_pushed{0, 0x7FFFFFFF};
    bool m_closed = false;    ///< guarded by m_mutex
    std::deque<Item> m_items; ///< guarded by m_mutex
};
} // namespace VDNB2
