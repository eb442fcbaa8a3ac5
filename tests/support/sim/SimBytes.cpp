#include "support/sim/SimBytes.h"

#include <bit>
#include <cstring>

namespace VDNB2::sim
{
void SimWriter::U64(uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        m_out.push_back(static_cast<uint8_t>(value >> shift));
}

void SimWriter::U32(uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        m_out.push_back(static_cast<uint8_t>(value >> shift));
}

void SimWriter::F64(double value)
{
    U64(std::bit_cast<uint64_t>(value));
}

void SimWriter::F32(float value)
{
    U32(std::bit_cast<uint32_t>(value));
}

void SimWriter::Text(std::string_view text)
{
    m_out.insert(m_out.end(), text.begin(), text.end());
    m_out.push_back(0);
}

void SimWriter::PadTo8(size_t start)
{
    while ((m_out.size() - start) % 8 != 0)
        m_out.push_back(0);
}

void SimWriter::PutU64At(size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        m_out.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t SimReader::U64(size_t offset, uint64_t fallback) const
{
    if (!Has(offset, 8))
        return fallback;
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(m_bytes[offset + i]) << (8 * i);
    return value;
}

uint32_t SimReader::Low32(size_t offset, uint32_t fallback) const
{
    if (!Has(offset, 8))
        return fallback;
    return static_cast<uint32_t>(U64(offset));
}

double SimReader::F64(size_t offset, double fallback) const
{
    if (!Has(offset, 8))
        return fallback;
    return std::bit_cast<double>(U64(offset));
}

std::string SimReader::Text(size_t offset, size_t room) const
{
    std::string text;
    for (size_t i = 0; i < room && Has(offset + i, 1) && m_bytes[offset + i] != 0; ++i)
        text.push_back(static_cast<char>(m_bytes[offset + i]));
    return text;
}

std::span<const uint8_t> SimReader::Slice(size_t offset, size_t size) const
{
    if (!Has(offset, size))
        return {};
    return m_bytes.subspan(offset, size);
}

std::vector<uint8_t> BuildSimMessage(uint64_t messageId, std::span<const uint8_t> payload, uint64_t reference)
{
    std::vector<uint8_t> message;
    message.reserve(kSimHeaderSize + payload.size());
    SimWriter out(message);
    out.U64(reference);
    out.U64(messageId);
    out.U64(payload.size());
    out.Bytes(payload);
    return message;
}

SimHeader ReadSimHeader(std::span<const uint8_t> message)
{
    SimReader in(message);
    if (!in.Has(0, kSimHeaderSize))
        return {};
    return {true, in.U64(0), in.U64(8), in.I64(16)};
}
} // namespace VDNB2::sim
