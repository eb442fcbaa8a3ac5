/*
 * Converts the message header between its struct and its little-endian bytes, and finds a payload
 * by decoding the header in front of it.
 */
#include "camera/usb/UsbMessageHeader.h"
#include "camera/ByteReader.h"

namespace VDNB2
{
namespace
{
void PutU64(uint8_t* at, uint64_t value)
{
    // Shifting fixes the byte order whatever the host's own: 0x10002 goes out as 02 00 01 and five
    // zeros.
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

bool WriteUsbMessageHeader(std::span<uint8_t> message, const UsbMessageHeader& header)
{
    // `PutU64` checks no bounds, so the room is tested before the first write.
    if (message.size() < kUsbHeaderSize)
        return false;
    PutU64(message.data(), header.reference);
    PutU64(message.data() + 8, header.messageId);
    PutU64(message.data() + 16, static_cast<uint64_t>(header.payloadSize));
    return true;
}

std::optional<UsbMessageHeader> ReadUsbMessageHeader(std::span<const uint8_t> message)
{
    ByteReader reader(message);
    const auto reference = reader.U64();
    const auto id = reader.U64();
    const auto size = reader.U64();
    if (!reference || !id || !size)
        return std::nullopt;
    return UsbMessageHeader{*reference, *id, static_cast<int64_t>(*size)};
}

std::span<const uint8_t> UsbMessagePayload(std::span<const uint8_t> message)
{
    const auto header = ReadUsbMessageHeader(message);
    // The sign must be tested before the unsigned cast: -1 would become the largest 64-bit value
    // and pass every arrived byte as payload.
    if (!header || header->payloadSize <= 0)
        return {};
    const auto arrived = message.subspan(kUsbHeaderSize);
    const auto claimed = static_cast<uint64_t>(header->payloadSize);
    // Compared at 64 bits before narrowing; a claim of 100 with 10 bytes arrived gives 10.
    return arrived.first(claimed < arrived.size() ? static_cast<std::size_t>(claimed) : arrived.size());
}
} // namespace VDNB2
