#pragma once
// The framing of every packet exchanged with a USB tracker: a 16-byte header ("QX", type, 0, payload length,
// request id, header sum), the payload, and the end bytes "XQ". All numbers are little-endian. The header
// sum is the twelve bytes before it added as unsigned bytes, modulo 65,536; it covers the header only.
#include "camera/usb/UsbBytes.h"
#include "camera/usb/UsbSpareBytes.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace VDNB2
{
struct UsbPacketHeader
{
    uint8_t start[2] = {'Q', 'X'};
    uint8_t type = 0;
    uint8_t zero = 0;
    uint32_t payloadLength = 0;
    uint32_t requestId = 0;
    uint32_t headerSum = 0;
};
static_assert(sizeof(UsbPacketHeader) == 16);
static_assert(offsetof(UsbPacketHeader, type) == 2);
static_assert(offsetof(UsbPacketHeader, payloadLength) == 4);
static_assert(offsetof(UsbPacketHeader, requestId) == 8);
static_assert(offsetof(UsbPacketHeader, headerSum) == 12);

inline constexpr std::size_t kUsbPacketHeaderSize = sizeof(UsbPacketHeader);
/// Header and end bytes together: a packet is its payload plus this.
inline constexpr std::size_t kUsbPacketFraming = kUsbPacketHeaderSize + 2;
/// A header announcing a longer payload is taken for noise, not for the start of a packet.
inline constexpr uint32_t kUsbMaxPayloadLength = 64u * 1024u * 1024u;

namespace UsbPacketType
{
inline constexpr uint8_t Control = 1; ///< host to tracker: one command byte
inline constexpr uint8_t Request = 2; ///< host to tracker: one message that may await a reply
inline constexpr uint8_t Reply = 1;   ///< tracker to host on the data pipe, matched by request id
inline constexpr uint8_t AltReply = 4;
} // namespace UsbPacketType

/// True for the packet types that the data pipe uses for replies; every other type there is a data packet.
constexpr bool IsUsbReplyType(uint8_t type)
{
    return type == UsbPacketType::Reply || type == UsbPacketType::AltReply;
}

enum class UsbControlCommand : uint8_t
{
    Start = 1,
    Stop = 2,
};

/// The sum stored at offset 12 for the first twelve bytes of a header.
uint32_t UsbHeaderSum(std::span<const uint8_t, 12> firstTwelve);

/// One whole packet (payload length + 18 bytes) around `payload`.
std::vector<uint8_t> BuildUsbPacket(std::span<const uint8_t> payload, uint8_t type, uint32_t requestId);
/// The 19-byte control packet: type 1, request id 0, one command byte.
std::vector<uint8_t> BuildUsbControlPacket(UsbControlCommand command);

/// A packet taken out of the received bytes.
struct UsbPacket
{
    uint8_t type = 0;
    uint32_t requestId = 0;
    UsbBytes payload;
};

/// The receive buffer of one pipe: bytes are appended as they arrive and whole packets taken from the front.
/// Bytes that follow a taken packet stay for the next take.
///
/// A read may go straight into the buffer: Space gives room behind the held bytes, Commit keeps what the read
/// put there. Once a sound header of a long packet stands at the front, that room lies in the packet's own
/// payload vector, which the take then hands over as it is; the header waits beside it. With spare bytes given,
/// that vector is one taken from them whenever they hold one.
class UsbPacketBuffer
{
public:
    /// Grows in steps of this many bytes.
    static constexpr std::size_t m_s_growStep = std::size_t{64} * 1024;
    /// Payloads of at least this length are received into their own vector, unless the buffer is given another.
    static constexpr std::size_t m_s_ownPayloadBytes = std::size_t{512} * 1024;

    explicit UsbPacketBuffer(std::size_t initialCapacity = m_s_growStep,
                             std::size_t ownPayloadBytes = m_s_ownPayloadBytes);

    /// Long payloads are received into vectors taken from `spare`, which must outlive this buffer.
    void UseSpareBytes(UsbSpareBytes* spare) { m_spare = spare; }

    void Append(std::span<const uint8_t> bytes);
    /// Room for `count` bytes behind the held ones, valid until the next call on this buffer.
    std::span<uint8_t> Space(std::size_t count);
    /// Keeps the first `count` bytes of the last Space as received.
    void Commit(std::size_t count);
    std::size_t Held() const { return m_end - m_begin + (m_long ? kUsbPacketHeaderSize + m_longFilled : 0); }
    std::size_t Capacity() const { return m_capacity; }

private:
    friend std::optional<UsbPacket> ParseUsbPacket(UsbPacketBuffer& buffer);
    std::span<const uint8_t> HeldBytes() const { return {m_data.get() + m_begin, m_end - m_begin}; }
    void Drop(std::size_t count);
    /// Room for `count` bytes behind the held bytes of m_data.
    uint8_t* SpaceInData(std::size_t count);
    /// Moves the held bytes behind the header at the front into a payload vector of their own.
    void BeginLongPacket(uint8_t type, uint32_t payloadLength, uint32_t requestId);
    /// The long packet when its payload and end bytes have come; otherwise nothing.
    std::optional<UsbPacket> TakeLongPacket();

    std::unique_ptr<uint8_t[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0; ///< the held bytes are [m_begin, m_end) of m_data
    std::size_t m_end = 0;

    std::size_t m_ownPayloadBytes;
    UsbSpareBytes* m_spare = nullptr;
    bool m_long = false;                          ///< a long packet is being received into m_longBytes
    uint8_t m_longHeader[kUsbPacketHeaderSize]{}; ///< its header, no longer in m_data
    uint8_t m_longType = 0;
    uint32_t m_longLength = 0;
    uint32_t m_longRequestId = 0;
    UsbBytes m_longBytes; ///< its bytes behind the header; the first m_longFilled are received
    std::size_t m_longFilled = 0;
};

/// Takes the first complete, valid packet from the front of `buffer`; nothing when none is complete yet.
/// Noise before a packet is dropped; a header with a wrong sum, an oversize length or wrong end bytes costs
/// one byte and the search goes on. Call again until it gives nothing: one read may bring several packets.
std::optional<UsbPacket> ParseUsbPacket(UsbPacketBuffer& buffer);
} // namespace VDNB2
