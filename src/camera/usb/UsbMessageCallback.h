#pragma once
// How a USB connection hands the tracker's own messages (tracking records, images, reports) to the camera.
#include <cstdint>
#include <span>

namespace VDNB2
{
/// Receives one message: the 24-byte message header and its payload. The bytes belong to the connection
/// and are valid only during the call; a callback that keeps them copies them. `context` is the one given
/// with the callback (the camera). Each connection calls a callback from one thread, one message at a time.
using UsbMessageCallback = void (*)(std::span<const uint8_t> message, void* context);

/// A callback with its context; empty until the camera sets it.
struct UsbMessageSink
{
    UsbMessageCallback callback = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return callback != nullptr; }
    void operator()(std::span<const uint8_t> message) const { callback(message, context); }
};
} // namespace VDNB2
