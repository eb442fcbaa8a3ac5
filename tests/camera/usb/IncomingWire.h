#pragma once
// Lays out tracker messages for the tests at fixed offsets, byte by byte, independently of the parsers.
#include "camera/usb/UsbMessageId.h"
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace VDNB2::test
{
class Payload
{
public:
    explicit Payload(std::size_t size) : m_bytes(size, 0) {}

    Payload& U64(std::size_t offset, uint64_t value)
    {
        for (std::size_t i = 0; i < 8; ++i)
            m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Payload& I64(std::size_t offset, int64_t value) { return U64(offset, static_cast<uint64_t>(value)); }
    Payload& F64(std::size_t offset, double value) { return U64(offset, std::bit_cast<uint64_t>(value)); }
    Payload& F32(std::size_t offset, float value)
    {
        const auto bits = std::bit_cast<uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i)
            m_bytes.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
        return *this;
    }
    Payload& Fill(std::size_t offset, std::size_t count, uint8_t first)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_bytes.at(offset + i) = static_cast<uint8_t>(first + i);
        return *this;
    }
    Payload& Text(std::size_t offset, const char* text)
    {
        std::memcpy(m_bytes.data() + offset, text, std::strlen(text));
        return *this;
    }
    void Resize(std::size_t size) { m_bytes.resize(size, 0); }

    std::span<const uint8_t> Bytes() const { return m_bytes; }
    uint8_t* Data() { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

/// A whole message: header (reference 0) and payload; the claimed size is the payload's unless given.
inline std::vector<uint8_t> Message(UsbMessageId id, const Payload& payload,
                                    std::optional<int64_t> claimed = std::nullopt)
{
    Payload message(24 + payload.Size());
    message.U64(8, static_cast<uint64_t>(id)).I64(16, claimed.value_or(static_cast<int64_t>(payload.Size())));
    if (payload.Size() != 0)
        std::memcpy(message.Data() + 24, payload.Bytes().data(), payload.Size());
    return {message.Bytes().begin(), message.Bytes().end()};
}

/// Reads a value of type T at `offset` of any object's bytes.
template <class T, class Object> T At(const Object& object, std::size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&object) + offset, sizeof(T));
    return value;
}
} // namespace VDNB2::test
