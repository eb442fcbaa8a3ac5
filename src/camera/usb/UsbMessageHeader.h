#pragma once
// The 24-byte header that begins every tracker message, in both directions, and the payload behind it.
#include "camera/usb/UsbMessageId.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace VDNB2
{
/// The header as it travels: three little-endian 64-bit fields.
struct UsbMessageHeader
{
    uint64_t reference = 0;  ///< 0 as built; a transport may write its request id here before sending
    uint64_t messageId = 0;  ///< a `UsbMessageId`, or any number a tracker sent
    int64_t payloadSize = 0; ///< bytes behind the header, as the sender claims
};
static_assert(sizeof(UsbMessageHeader) == 24);
static_assert(offsetof(UsbMessageHeader, reference) == 0);
static_assert(offsetof(UsbMessageHeader, messageId) == 8);
static_assert(offsetof(UsbMessageHeader, payloadSize) == 16);

inline constexpr std::size_t kUsbHeaderSize = 24;
/// Largest whole message, header included: the room of one message buffer.
inline constexpr std::size_t kUsbMessageCapacity = std::size_t{8} * 1024 * 1024;

/// Writes the header into the first 24 bytes; false, with nothing written, when there is no room.
bool WriteUsbMessageHeader(std::span<uint8_t> message, const UsbMessageHeader& header);
/// The header of a message; none when fewer than 24 bytes arrived.
std::optional<UsbMessageHeader> ReadUsbMessageHeader(std::span<const uint8_t> message);
/// The payload of a message as far as it really arrived: the claimed size, cut to the bytes behind the header.
/// A negative claimed size, or a message without a whole header, gives an empty payload.
std::span<const uint8_t> UsbMessagePayload(std::span<const uint8_t> message);
} // namespace VDNB2
