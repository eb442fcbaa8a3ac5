#pragma once
// A sink that keeps whatever a simulated tracker sends, for tests that drive a tracker without the bus.
#include "support/sim/SimTrackerPeer.h"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace VDNB2::sim
{
class SimRecordingSink final : public SimTrackerSink
{
public:
    using Bytes = std::vector<uint8_t>;

    void Reply(std::span<const uint8_t> message) override { m_reply.assign(message.begin(), message.end()); }
    void SendData(std::span<const uint8_t> message) override { Keep(m_data, message); }
    void SendImage(std::span<const uint8_t> message) override { Keep(m_images, message); }

    /// Waits up to `timeout` until at least `count` messages went on the image channel (or the data channel);
    /// gives all of them so far.
    std::vector<Bytes> WaitFor(bool image, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, timeout, [&] { return (image ? m_images : m_data).size() >= count; });
        return image ? m_images : m_data;
    }

    /// The last answer given through Reply.
    Bytes m_reply;

private:
    void Keep(std::vector<Bytes>& list, std::span<const uint8_t> message)
    {
        std::lock_guard lock(m_mutex);
        list.emplace_back(message.begin(), message.end());
        m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Bytes> m_data;   ///< guarded by m_mutex
    std::vector<Bytes> m_images; ///< guarded by m_mutex
};
} // namespace VDNB2::sim
