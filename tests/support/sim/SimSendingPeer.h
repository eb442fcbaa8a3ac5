#pragma once
// A tracker peer that only sends: it keeps the bus's sink while the tracker is powered, so that a test or a
// benchmark can send messages through it from any thread, and leaves the host's messages unanswered.
#include "support/sim/SimTrackerPeer.h"

#include <mutex>

namespace VDNB2::sim
{
class SimSendingPeer : public SimTrackerPeer
{
public:
    void OnAttach(SimTrackerSink& sink) override
    {
        std::lock_guard lock(m_mutex);
        m_sink = &sink;
    }
    void OnDetach() override
    {
        std::lock_guard lock(m_mutex);
        m_sink = nullptr;
    }
    void OnMessage(std::span<const uint8_t>, bool, SimTrackerSink&) override {}
    void OnStreamStart() override {}
    void OnStreamStop() override {}

    /// Sends on the data channel; false, and nothing sent, while the tracker has no power.
    bool SendData(std::span<const uint8_t> message)
    {
        std::lock_guard lock(m_mutex);
        if (m_sink == nullptr)
            return false;
        m_sink->SendData(message);
        return true;
    }
    /// Sends on the image channel; as SendData.
    bool SendImage(std::span<const uint8_t> message)
    {
        std::lock_guard lock(m_mutex);
        if (m_sink == nullptr)
            return false;
        m_sink->SendImage(message);
        return true;
    }

private:
    std::mutex m_mutex;
    SimTrackerSink* m_sink = nullptr; ///< guarded by m_mutex
};
} // namespace VDNB2::sim
