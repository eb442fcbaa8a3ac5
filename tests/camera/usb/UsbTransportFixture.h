#pragma once
// What the transport tests share: a tracker peer that echoes every message and sends what a test gives it,
// a collector of the messages that reach a connection's callbacks, and a fixture that clears the bus.
#include "camera/usb/UsbMessageCallback.h"
#include "support/SimUsbStandIns.h"
#include "support/Waits.h"
#include "support/sim/SimSendingPeer.h"
#include "support/sim/SimUsbBus.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VDNB2::transport_test
{
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

/// A message of `size` bytes whose bytes count up from `first`.
inline Bytes Message(std::size_t size, uint8_t first)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

/// Bytes `from` to `to` (the end when past it) of `bytes`. On WinUSB the first 8 bytes of a request carry
/// its request id, so replies are compared from offset 8 on.
inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to = SIZE_MAX)
{
    to = std::min(to, bytes.size());
    return from < to ? Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                             bytes.begin() + static_cast<std::ptrdiff_t>(to))
                     : Bytes();
}

/// Answers every message with the message itself, and sends on its channels what the test asks.
class EchoPeer : public sim::SimSendingPeer
{
public:
    void OnMessage(std::span<const uint8_t> message, bool wantsReply, sim::SimTrackerSink& sink) override
    {
        ++m_messages;
        if (wantsReply)
            sink.Reply(message);
    }
    void OnStreamStart() override { ++m_starts; }
    void OnStreamStop() override { ++m_stops; }
    void OnDriverNotice(sim::SimDriverNotice notice) override
    {
        if (notice == sim::SimDriverNotice::CancelOperation)
            ++m_cancels;
    }

    void SendData(const Bytes& message) { ASSERT_TRUE(SimSendingPeer::SendData(message)) << "no tracker"; }
    void SendImage(const Bytes& message) { ASSERT_TRUE(SimSendingPeer::SendImage(message)) << "no tracker"; }

    std::atomic<int> m_messages{0};
    std::atomic<int> m_starts{0};
    std::atomic<int> m_stops{0};
    std::atomic<int> m_cancels{0};
};

/// Keeps copies of the messages that reach one callback, and takes over the bytes of those that the connection
/// offers, as the camera does with images.
class Received
{
public:
    UsbMessageSink Sink() { return UsbMessageSink{&Received::Take, this}; }

    /// Waits until `count` messages have come; false after `timeout`.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
    }
    std::vector<Bytes> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    /// The bytes taken over, read after the connection has moved on.
    std::vector<Bytes> Kept()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Bytes> kept;
        for (const UsbBytes& bytes : m_kept)
            kept.emplace_back(bytes.begin(), bytes.end());
        return kept;
    }

private:
    static void Take(std::span<const uint8_t> message, void* context, UsbBytes* owner)
    {
        auto& self = *static_cast<Received*>(context);
        std::lock_guard lock(self.m_mutex);
        self.m_messages.emplace_back(message.begin(), message.end());
        // Only an owner that holds exactly the message may be taken; any other is left alone.
        if (owner != nullptr && owner->data() == message.data() && owner->size() == message.size())
            self.m_kept.push_back(std::move(*owner));
        self.m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_messages; ///< guarded by m_mutex
    std::vector<UsbBytes> m_kept;  ///< guarded by m_mutex
};

using test::EndsWithin;
using test::WaitUntil;

/// Every test begins and ends with an empty bus, which stands behind the library's USB calls.
class UsbBusTest : public ::testing::Test
{
protected:
    UsbBusTest()
    {
        test::InstallSimUsbStandIns();
        sim::SimUsbBus::Instance().RemoveAll();
    }
    ~UsbBusTest() override { sim::SimUsbBus::Instance().RemoveAll(); }

    struct Plugged
    {
        std::shared_ptr<EchoPeer> peer;
        std::shared_ptr<sim::SimTracker> tracker;
    };
    static Plugged PlugWinUsb(const std::string& serial)
    {
        auto peer = std::make_shared<EchoPeer>();
        sim::SimTrackerOptions options;
        options.transport = sim::SimTransport::WinUsb;
        options.serial = serial;
        return {peer, sim::SimUsbBus::Instance().Plug(peer, options)};
    }
    static Plugged PlugKernel(uint32_t cameraId)
    {
        auto peer = std::make_shared<EchoPeer>();
        sim::SimTrackerOptions options;
        options.transport = sim::SimTransport::KernelDriver;
        options.cameraId = cameraId;
        return {peer, sim::SimUsbBus::Instance().Plug(peer, options)};
    }
};
} // namespace VDNB2::transport_test
