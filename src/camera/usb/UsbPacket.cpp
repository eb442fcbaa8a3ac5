#include "camera/usb/UsbPacket.h"
#include "camera/ByteReader.h"
#include <algorithm>
#include <cstring>

namespace VDNB2
{
namespace
{
constexpr uint8_t kStart0 = 'Q';
constexpr uint8_t kStart1 = 'X';
constexpr uint8_t kEnd0 = 'X';
constexpr uint8_t kEnd1 = 'Q';

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Offset of the first start pair in `held`. A "Q" as the last byte counts: its "X" may come with the next read.
std::size_t FindStart(std::span<const uint8_t> held)
{
    std::size_t at = 0;
    while (at < held.size())
    {
        const void* q = std::memchr(held.data() + at, kStart0, held.size() - at);
        if (q == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const uint8_t*>(q) - held.data());
        if (at + 1 == held.size() || held[at + 1] == kStart1)
            return at;
        ++at;
    }
    return held.size();
}
} // namespace

uint32_t UsbHeaderSum(std::span<const uint8_t, 12> firstTwelve)
{
    uint32_t sum = 0;
    for (const uint8_t byte : firstTwelve)
        sum += byte;
    return sum & 0xFFFFu;
}

std::vector<uint8_t> BuildUsbPacket(std::span<const uint8_t> payload, uint8_t type, uint32_t requestId)
{
    std::vector<uint8_t> packet(payload.size() + kUsbPacketFraming);
    uint8_t* const p = packet.data();
    p[0] = kStart0;
    p[1] = kStart1;
    p[2] = type;
    p[3] = 0;
    PutU32(p + 4, static_cast<uint32_t>(payload.size()));
    PutU32(p + 8, requestId);
    PutU32(p + 12, UsbHeaderSum(std::span<const uint8_t, 12>(p, 12)));
    if (!payload.empty())
        std::memcpy(p + kUsbPacketHeaderSize, payload.data(), payload.size());
    p[kUsbPacketHeaderSize + payload.size()] = kEnd0;
    p[kUsbPacketHeaderSize + payload.size() + 1] = kEnd1;
    return packet;
}

std::vector<uint8_t> BuildUsbControlPacket(UsbControlCommand command)
{
    const uint8_t commandByte = static_cast<uint8_t>(command);
    return BuildUsbPacket(std::span<const uint8_t>(&commandByte, 1), UsbPacketType::Control, 0);
}

UsbPacketBuffer::UsbPacketBuffer(std::size_t initialCapacity, std::size_t ownPayloadBytes)
    : m_data(std::make_unique_for_overwrite<uint8_t[]>(initialCapacity)), m_capacity(initialCapacity),
      m_ownPayloadBytes(ownPayloadBytes)
{
}

void UsbPacketBuffer::Append(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    std::memcpy(Space(bytes.size()).data(), bytes.data(), bytes.size());
    Commit(bytes.size());
}

std::span<uint8_t> UsbPacketBuffer::Space(std::size_t count)
{
    if (!m_long)
        return {SpaceInData(count), count};
    if (m_longBytes.size() - m_longFilled < count)
        m_longBytes.resize(m_longFilled + count);
    return {m_longBytes.data() + m_longFilled, count};
}

void UsbPacketBuffer::Commit(std::size_t count)
{
    if (m_long)
        m_longFilled = std::min(m_longFilled + count, m_longBytes.size());
    else
        m_end = std::min(m_end + count, m_capacity);
}

uint8_t* UsbPacketBuffer::SpaceInData(std::size_t count)
{
    if (count > m_capacity - m_end)
    {
        const std::size_t held = m_end - m_begin;
        const std::size_t needed = held + count;
        if (needed > m_capacity)
        {
            // Whole steps, and at least half again, so that a long packet on a small buffer costs a few
            // moves rather than one per read.
            std::size_t capacity = std::max(needed, m_capacity + m_capacity / 2);
            capacity = (capacity + m_s_growStep - 1) / m_s_growStep * m_s_growStep;
            auto data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
            if (held > 0)
                std::memcpy(data.get(), m_data.get() + m_begin, held);
            m_data = std::move(data);
            m_capacity = capacity;
        }
        else if (held > 0)
        {
            std::memmove(m_data.get(), m_data.get() + m_begin, held);
        }
        m_begin = 0;
        m_end = held;
    }
    return m_data.get() + m_end;
}

void UsbPacketBuffer::BeginLongPacket(uint8_t type, uint32_t payloadLength, uint32_t requestId)
{
    const auto held = HeldBytes();
    std::memcpy(m_longHeader, held.data(), kUsbPacketHeaderSize);
    m_longType = type;
    m_longLength = payloadLength;
    m_longRequestId = requestId;
    const auto behind = held.subspan(kUsbPacketHeaderSize);
    // Storage whose pages are touched already, where there is some.
    if (m_spare != nullptr && m_longBytes.capacity() == 0)
        m_longBytes = m_spare->Take();
    // Room for the payload, its end bytes and one long read past them, so that the reads need not grow it.
    m_longBytes.clear();
    m_longBytes.reserve(std::size_t{payloadLength} + 2 + m_s_growStep);
    m_longBytes.assign(behind.begin(), behind.end());
    m_longFilled = behind.size();
    m_long = true;
    m_begin = m_end = 0;
}

std::optional<UsbPacket> UsbPacketBuffer::TakeLongPacket()
{
    const std::size_t whole = std::size_t{m_longLength} + 2;
    if (m_longFilled < whole)
        return std::nullopt;
    m_long = false;
    // Bytes behind the packet go back to the front of the buffer, which is empty while a long packet comes.
    const auto behind = std::span<const uint8_t>(m_longBytes).subspan(whole, m_longFilled - whole);
    if (m_longBytes[m_longLength] != kEnd0 || m_longBytes[m_longLength + 1] != kEnd1)
    {
        // Not a packet after all: everything returns to the buffer, and the search goes on one byte further.
        Append(m_longHeader);
        Append(std::span<const uint8_t>(m_longBytes).first(m_longFilled));
        m_longBytes.clear(); // kept for the next long packet
        Drop(1);
        return std::nullopt;
    }
    Append(behind);
    UsbPacket taken{m_longType, m_longRequestId, std::move(m_longBytes)};
    taken.payload.resize(m_longLength);
    m_longBytes = {};
    m_longFilled = 0;
    return taken;
}

void UsbPacketBuffer::Drop(std::size_t count)
{
    m_begin += std::min(count, Held());
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

std::optional<UsbPacket> ParseUsbPacket(UsbPacketBuffer& buffer)
{
    for (;;)
    {
        if (buffer.m_long)
        {
            auto taken = buffer.TakeLongPacket();
            if (taken || buffer.m_long)
                return taken;
        }
        buffer.Drop(FindStart(buffer.HeldBytes()));

        const auto packet = buffer.HeldBytes();
        if (packet.size() < kUsbPacketFraming)
            return std::nullopt;

        ByteReader reader(packet);
        reader.Skip(2);
        const uint8_t type = *reader.U8();
        reader.Skip(1);
        const uint32_t length = *reader.U32();
        const uint32_t requestId = *reader.U32();
        const uint32_t sum = *reader.U32();
        if (sum != UsbHeaderSum(packet.first<12>()) || length > kUsbMaxPayloadLength)
        {
            buffer.Drop(1);
            continue;
        }
        if (packet.size() - kUsbPacketFraming < length)
        {
            // The header stays in front until the rest has come; a long payload comes into its own vector.
            if (length >= buffer.m_ownPayloadBytes)
                buffer.BeginLongPacket(type, length, requestId);
            return std::nullopt;
        }
        const auto payload = *reader.Bytes(length);
        const auto end = *reader.Bytes(2);
        if (end[0] != kEnd0 || end[1] != kEnd1)
        {
            buffer.Drop(1);
            continue;
        }
        UsbPacket taken{type, requestId, UsbBytes(payload.begin(), payload.end())};
        buffer.Drop(kUsbPacketFraming + length);
        return taken;
    }
}
} // namespace VDNB2
