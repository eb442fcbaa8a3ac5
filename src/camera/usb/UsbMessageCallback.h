#pragma once
// How a USB connection hands the tracker's own messages (tracking records, images, reports) to the camera.
#include "camera/usb/UsbBytes.h"
#include <cstdint>
#include <span>

namespace VDNB2
{
/// Receives one message: the 24-byte message header and its payload. The bytes belong to the connection
/// and are valid only during the call; a callback that keeps them copies them. `context` is the one given
/// with the callback (the camera). When the connection can give the bytes away, `owner` is the vector that
/// holds exactly `message`: a callback may then keep them by moving or swapping them out of it, and leave
/// any vector in their place. Whatever vector `owner` holds when the call returns is the connection's again,
/// which may receive later messages into it: nothing may point into it any more. Otherwise `owner` is null.
/// Each connection calls a callback one message at a time.
using UsbMessageCallback = void (*)(std::span<const uint8_t> message, void* context, UsbBytes* owner);

/// A callback with its context; empty until the camera sets it.
struct UsbMessageSink
{
    UsbMessageCallback callback = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return callback != nullptr; }
    void operator()(std::span<const uint8_t> message) const { callback(message, context, nullptr); }
    /// Offers `owner`'s bytes, the whole message, to be kept.
    void operator()(UsbBytes& owner) const { callback(owner, context, &owner); }
};
} // namespace VDNB2
