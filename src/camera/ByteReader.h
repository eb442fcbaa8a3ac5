#pragma once
// Reads numbers (little-endian unless asked otherwise) and byte runs from a span, never past its end. Every
// read that does not fit gives nothing and leaves the position where it was.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace VDNB2
{
class ByteReader
{
public:
    explicit ByteReader(std::span<const uint8_t> bytes, bool bigEndian = false) : m_bytes(bytes), m_bigEndian(bigEndian)
    {
    }

    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_bytes.size() - m_position; }

    std::optional<uint8_t> U8() { return Number<uint8_t>(); }
    std::optional<uint16_t> U16() { return Number<uint16_t>(); }
    std::optional<uint32_t> U32() { return Number<uint32_t>(); }
    std::optional<uint64_t> U64() { return Number<uint64_t>(); }
    std::optional<int32_t> I32() { return Number<int32_t>(); }
    std::optional<float> F32() { return Float<float, uint32_t>(); }
    std::optional<double> F64() { return Float<double, uint64_t>(); }

    /// The next `count` bytes.
    std::optional<std::span<const uint8_t>> Bytes(std::size_t count)
    {
        if (count > Remaining())
            return std::nullopt;
        auto run = m_bytes.subspan(m_position, count);
        m_position += count;
        return run;
    }
    bool Skip(std::size_t count) { return Bytes(count).has_value(); }

private:
    template <class T> std::optional<T> Number()
    {
        static_assert(std::is_integral_v<T>);
        auto run = Bytes(sizeof(T));
        if (!run)
            return std::nullopt;
        std::make_unsigned_t<T> value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            const std::size_t shift = 8 * (m_bigEndian ? sizeof(T) - 1 - i : i);
            value = static_cast<std::make_unsigned_t<T>>(value | (std::make_unsigned_t<T>((*run)[i]) << shift));
        }
        return static_cast<T>(value);
    }
    template <class F, class Bits> std::optional<F> Float()
    {
        auto bits = Number<Bits>();
        if (!bits)
            return std::nullopt;
        return std::bit_cast<F>(*bits);
    }

    std::span<const uint8_t> m_bytes;
    std::size_t m_position = 0;
    bool m_bigEndian = false;
};
} // namespace VDNB2
