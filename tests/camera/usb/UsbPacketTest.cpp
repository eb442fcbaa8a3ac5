// Packets here are written out byte by byte, so that a wrong offset in the library cannot cancel out.
#include "camera/usb/UsbPacket.h"
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace VDNB2
{
namespace
{
using Bytes = std::vector<uint8_t>;

Bytes PayloadOf(const UsbPacket& packet)
{
    return Bytes(packet.payload.begin(), packet.payload.end());
}

void PutLe32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct HandPacket
{
    HandPacket(uint8_t type_, uint32_t requestId_, Bytes payload_ = {})
        : type(type_), requestId(requestId_), payload(std::move(payload_))
    {
    }

    uint8_t type = 3;
    uint32_t requestId = 0;
    Bytes payload;
    std::optional<uint32_t> announcedLength; ///< when the header lies about the length
    uint32_t sumUpperHalf = 0;               ///< bits put above the 16-bit sum
    uint8_t end0 = 'X';

    Bytes Encode() const
    {
        Bytes out = {'Q', 'X', type, 0};
        PutLe32(out, announcedLength.value_or(static_cast<uint32_t>(payload.size())));
        PutLe32(out, requestId);
        uint32_t sum = 0;
        for (const uint8_t byte : out)
            sum += byte;
        PutLe32(out, (sum & 0xFFFF) | (sumUpperHalf << 16));
        out.insert(out.end(), payload.begin(), payload.end());
        out.push_back(end0);
        out.push_back('Q');
        return out;
    }
};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// Everything the parser gives for `stream` arriving in reads of `chunk` bytes, parsing until nothing is
/// complete after each read, as the readers do.
std::vector<UsbPacket> ParseInChunks(const Bytes& stream, std::size_t chunk, UsbPacketBuffer& buffer)
{
    std::vector<UsbPacket> packets;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
    {
        const std::size_t count = std::min(chunk, stream.size() - at);
        buffer.Append(std::span<const uint8_t>(stream.data() + at, count));
        while (auto packet = ParseUsbPacket(buffer))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

std::vector<UsbPacket> ParseInChunks(const Bytes& stream, std::size_t chunk)
{
    UsbPacketBuffer buffer;
    return ParseInChunks(stream, chunk, buffer);
}

TEST(UsbPacket, BuiltPacketMatchesTheWireLayout)
{
    const HandPacket expected(2, 0x01020304, Bytes{0xAA, 0xBB, 0xCC});
    const Bytes payload = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(BuildUsbPacket(payload, 2, 0x01020304), expected.Encode());
    EXPECT_EQ(BuildUsbPacket({}, 7, 9), HandPacket(7, 9).Encode());
    EXPECT_EQ(BuildUsbPacket({}, 7, 9).size(), 18u);
}

TEST(UsbPacket, ControlPacketsAreTheNineteenBytesTrackersExpect)
{
    const Bytes start = {0x51, 0x58, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0xAB, 0x00, 0x00, 0x00, 0x01, 0x58, 0x51};
    EXPECT_EQ(BuildUsbControlPacket(UsbControlCommand::Start), start);
    Bytes stop = start;
    stop[16] = 0x02;
    EXPECT_EQ(BuildUsbControlPacket(UsbControlCommand::Stop), stop);
}

TEST(UsbPacketParser, TakesEveryGoodPacketWhateverTheReadSizes)
{
    const HandPacket first(1, 7, Bytes{1, 2, 3, 4, 5});
    const HandPacket empty(4, 8);
    const HandPacket third(9, 0xDEADBEEF, Bytes(300, 0x51));
    const Bytes stream = Join({first.Encode(), empty.Encode(), third.Encode()});
    // Every read size from one byte up, so that every split of start pair, header, payload and end pair is met.
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk)
    {
        SCOPED_TRACE(chunk);
        const auto packets = ParseInChunks(stream, chunk);
        ASSERT_EQ(packets.size(), 3u);
        EXPECT_EQ(packets[0].type, 1);
        EXPECT_EQ(packets[0].requestId, 7u);
        EXPECT_EQ(PayloadOf(packets[0]), first.payload);
        EXPECT_EQ(packets[1].type, 4);
        EXPECT_TRUE(packets[1].payload.empty()); // an empty payload is a packet, not nothing
        EXPECT_EQ(packets[2].requestId, 0xDEADBEEFu);
        EXPECT_EQ(PayloadOf(packets[2]), third.payload);
    }
}

TEST(UsbPacketParser, DamageCostsOnlyTheDamagedPacket)
{
    const HandPacket good(5, 42, Bytes{9, 8, 7});
    HandPacket badEnd = good;
    badEnd.end0 = 'Y';
    HandPacket sumUpperHalf = good;
    sumUpperHalf.sumUpperHalf = 1;
    HandPacket oversize = good;
    oversize.announcedLength = kUsbMaxPayloadLength + 1;
    // A packet whose end bytes are wrong, with a whole good packet inside its payload.
    HandPacket wrapper(5, 1, good.Encode());
    wrapper.end0 = 0;

    struct Case
    {
        const char* what;
        Bytes stream;
        std::size_t goodPackets;
    };
    const Case cases[] = {
        {"noise before", Join({{0x00, 'Q', 0x51, 'X' - 1, 'X', 0x10}, good.Encode()}), 1},
        {"bad end bytes", Join({badEnd.Encode(), good.Encode()}), 1},
        {"sum with its upper half set", Join({sumUpperHalf.Encode(), good.Encode()}), 1},
        {"length above 64 MiB", Join({oversize.Encode(), good.Encode()}), 1},
        {"good packet inside a broken one", wrapper.Encode(), 1},
        {"only noise", Bytes(100, 0x00), 0},
        {"a start pair without a packet", Join({{'Q', 'X'}, Bytes(40, 0x01), good.Encode()}), 1},
    };
    for (const Case& c : cases)
    {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.stream.size()})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", reads of " << chunk);
            const auto packets = ParseInChunks(c.stream, chunk);
            ASSERT_EQ(packets.size(), c.goodPackets);
            for (const UsbPacket& packet : packets)
            {
                EXPECT_EQ(packet.requestId, 42u);
                EXPECT_EQ(PayloadOf(packet), good.payload);
            }
        }
    }
}

TEST(UsbPacketParser, KeepsAnIncompletePacketAndOnlyThat)
{
    const HandPacket big(3, 2, Bytes(1000, 0x5A));
    const Bytes packet = big.Encode();
    UsbPacketBuffer buffer;
    // Noise ending in the first start byte: everything but that byte goes.
    buffer.Append(Bytes{1, 2, 3, 'X', 'Q'});
    EXPECT_FALSE(ParseUsbPacket(buffer));
    EXPECT_EQ(buffer.Held(), 1u);
    buffer.Append(std::span<const uint8_t>(packet).subspan(1, 500));
    EXPECT_FALSE(ParseUsbPacket(buffer));
    EXPECT_EQ(buffer.Held(), 501u); // a sound header waits at the front for its payload
    buffer.Append(std::span<const uint8_t>(packet).subspan(501));
    const auto taken = ParseUsbPacket(buffer);
    ASSERT_TRUE(taken);
    EXPECT_EQ(PayloadOf(*taken), big.payload);
    EXPECT_EQ(buffer.Held(), 0u);

    // A header that announces the largest payload allowed is waited for, not dropped.
    HandPacket largest(3, 2);
    largest.announcedLength = kUsbMaxPayloadLength;
    buffer.Append(largest.Encode());
    EXPECT_FALSE(ParseUsbPacket(buffer));
    EXPECT_EQ(buffer.Held(), 18u);
}

TEST(UsbPacketParser, BufferGrowsInWholeStepsForALongPacket)
{
    const HandPacket big(3, 2, Bytes(300'000, 0x11));
    UsbPacketBuffer buffer(UsbPacketBuffer::m_s_growStep);
    const auto packets = ParseInChunks(big.Encode(), 65'536, buffer);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PayloadOf(packets[0]), big.payload);
    EXPECT_EQ(buffer.Capacity() % UsbPacketBuffer::m_s_growStep, 0u);
    EXPECT_GE(buffer.Capacity(), big.Encode().size());
}
} // namespace
} // namespace VDNB2

namespace VDNB2
{
namespace
{
/// A long packet read straight into the buffer in reads of `chunk` bytes; gives the packets and, for each
/// read, where the buffer had it written.
std::vector<UsbPacket> ReadInChunks(const Bytes& stream, std::size_t chunk, UsbPacketBuffer& buffer,
                                    std::vector<const uint8_t*>& readsAt)
{
    std::vector<UsbPacket> packets;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
    {
        const std::size_t count = std::min(chunk, stream.size() - at);
        const auto space = buffer.Space(chunk); // a read asks for its whole size, whatever comes
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), count, space.begin());
        readsAt.push_back(space.data());
        buffer.Commit(count);
        while (auto packet = ParseUsbPacket(buffer))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

TEST(UsbPacketParser, ALongPayloadIsHandedOverWhereTheReadsPutIt)
{
    Bytes payload(UsbPacketBuffer::m_s_ownPayloadBytes + 1000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    const HandPacket big(3, 77, payload);
    const HandPacket small(5, 42, Bytes{9, 8, 7});
    const Bytes stream = Join({big.Encode(), small.Encode(), {'Q'}});
    constexpr std::size_t kChunk = 16 * 1024;
    UsbPacketBuffer buffer(UsbPacketBuffer::m_s_growStep);
    std::vector<const uint8_t*> readsAt;
    const auto packets = ReadInChunks(stream, kChunk, buffer, readsAt);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].type, 3u);
    EXPECT_EQ(packets[0].requestId, 77u);
    EXPECT_EQ(PayloadOf(packets[0]), payload);
    // The second read lands in the payload where the packet hands it over: no copy between read and take.
    EXPECT_EQ(readsAt[1], packets[0].payload.data() + (kChunk - kUsbPacketHeaderSize));
    // Bytes behind the long packet stay in order, down to a start byte whose pair is still to come.
    EXPECT_EQ(packets[1].requestId, 42u);
    EXPECT_EQ(PayloadOf(packets[1]), small.payload);
    EXPECT_EQ(buffer.Held(), 1u);
}

TEST(UsbPacketParser, ALongPacketWithBadEndBytesCostsOneByte)
{
    const HandPacket good(5, 42, Bytes{9, 8, 7});
    Bytes inside(UsbPacketBuffer::m_s_ownPayloadBytes, 0x11);
    const Bytes goodBytes = good.Encode();
    std::copy(goodBytes.begin(), goodBytes.end(), inside.begin() + 100'000);
    HandPacket wrapper(5, 1, inside);
    wrapper.end0 = 0;
    const Bytes stream = Join({wrapper.Encode(), good.Encode()});
    for (const std::size_t chunk : {std::size_t{4096}, stream.size()})
    {
        SCOPED_TRACE(testing::Message() << "reads of " << chunk);
        UsbPacketBuffer buffer;
        std::vector<const uint8_t*> readsAt;
        const auto packets = ReadInChunks(stream, chunk, buffer, readsAt);
        // The packet inside the broken one and the one behind it.
        ASSERT_EQ(packets.size(), 2u);
        for (const UsbPacket& packet : packets)
            EXPECT_EQ(PayloadOf(packet), good.payload);
        EXPECT_EQ(buffer.Held(), 0u);
    }
}
} // namespace
} // namespace VDNB2

namespace VDNB2
{
namespace
{
/// A vector with room for `capacity` bytes, none held.
UsbBytes Room(std::size_t capacity)
{
    UsbBytes bytes;
    bytes.reserve(capacity);
    return bytes;
}

TEST(UsbSpareBytes, KeepsTheFewLargeVectorsGivenAndHandsOutTheLastFirst)
{
    constexpr std::size_t kLarge = UsbPacketBuffer::m_s_ownPayloadBytes;
    UsbSpareBytes spare(kLarge);
    std::vector<const uint8_t*> given;
    UsbBytes small = Room(kLarge - 1);
    spare.Give(std::move(small));
    for (std::size_t i = 0; i < UsbSpareBytes::m_s_maxKept + 2; ++i)
    {
        UsbBytes bytes = Room(kLarge + i);
        bytes.assign(100, 0x11);
        given.push_back(bytes.data());
        spare.Give(std::move(bytes));
    }
    // The first ones given, emptied, the last given first; the small one and those beyond the bound are gone.
    for (std::size_t i = UsbSpareBytes::m_s_maxKept; i-- > 0;)
    {
        const UsbBytes taken = spare.Take();
        EXPECT_EQ(taken.data(), given[i]);
        EXPECT_EQ(taken.capacity(), kLarge + i);
        EXPECT_TRUE(taken.empty());
    }
    EXPECT_EQ(spare.Take().capacity(), 0u);
}

TEST(UsbPacketParser, ALongPayloadIsReceivedIntoSpareBytesWhileThereAreAny)
{
    Bytes payload(UsbPacketBuffer::m_s_ownPayloadBytes + 1000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    const Bytes packet = HandPacket(3, 77, payload).Encode();
    const Bytes stream = Join({packet, packet});
    UsbSpareBytes spare(UsbPacketBuffer::m_s_ownPayloadBytes);
    UsbBytes room = Room(std::size_t{2} * 1024 * 1024);
    const uint8_t* const roomAt = room.data();
    spare.Give(std::move(room));
    UsbPacketBuffer buffer;
    buffer.UseSpareBytes(&spare);
    std::vector<const uint8_t*> readsAt;
    const auto packets = ReadInChunks(stream, 16 * 1024, buffer, readsAt);
    ASSERT_EQ(packets.size(), 2u);
    for (const UsbPacket& taken : packets)
        EXPECT_EQ(PayloadOf(taken), payload);
    EXPECT_EQ(packets[0].payload.data(), roomAt);
    // With none left, the next payload has a vector of its own.
    EXPECT_NE(packets[1].payload.data(), roomAt);
    EXPECT_EQ(spare.Take().capacity(), 0u);
}
} // namespace
} // namespace VDNB2
