// The packet parser over bytes as a tracker might send them, in reads of sizes the input chooses. Each
// packet it gives must stand whole in the stream, behind the one before, and only bytes behind the last
// packet may stay held.
#include "camera/usb/UsbPacket.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace
{
/// True when `framed` stands at `at` in `stream`. The header's zero byte is not checked by the parser, so a
/// packet may carry another value there, and with it another header sum.
bool StandsAt(std::span<const uint8_t> stream, std::size_t at, std::span<const uint8_t> framed)
{
    if (stream.size() - at < framed.size())
        return false;
    for (std::size_t i = 0; i < framed.size(); ++i)
        if (i != 3 && (i < 12 || i > 15) && stream[at + i] != framed[i])
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the read size, so that packets fall across reads in every way.
    const std::size_t chunk = std::size_t{data[0]} + 1;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    // Payloads from 32 bytes on take the way of long ones, into a vector of their own.
    VDNB2::UsbPacketBuffer buffer(64, 32);
    std::size_t appended = 0;
    std::size_t lastEnd = 0; ///< where the last packet given ended in the stream
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
    {
        const auto read = bytes.subspan(at, chunk < bytes.size() - at ? chunk : bytes.size() - at);
        buffer.Append(read);
        appended += read.size();
        while (const auto packet = VDNB2::ParseUsbPacket(buffer))
        {
            const auto framed = VDNB2::BuildUsbPacket(packet->payload, packet->type, packet->requestId);
            const auto seen = bytes.first(appended);
            std::size_t found = lastEnd;
            while (found < seen.size() && !StandsAt(seen, found, framed))
                ++found;
            if (found == seen.size())
                std::abort();
            lastEnd = found + framed.size();
        }
        if (buffer.Held() > appended - lastEnd)
            std::abort();
    }
    return 0;
}
