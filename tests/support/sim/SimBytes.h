#pragma once
// The simulated tracker's own little-endian byte code: a writer that appends 64-bit fields and texts, and a
// reader that never looks outside the bytes it was given. Deliberately independent of the library's codec.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VDNB2::sim
{
/// Size of a message header on the wire: reference, message id, payload size, 8 bytes each.
inline constexpr size_t kSimHeaderSize = 24;

/// Appends little-endian fields to a byte vector.
class SimWriter
{
public:
    explicit SimWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void U64(uint64_t value);
    void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
    void F64(double value);
    void F32(float value);
    void U32(uint32_t value);
    void U8(uint8_t value) { m_out.push_back(value); }
    void Bytes(std::span<const uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
    /// The text and its zero byte.
    void Text(std::string_view text);
    /// Zero bytes up to the next multiple of 8 counted from `start`.
    void PadTo8(size_t start = 0);
    /// Overwrites the 64-bit field at `offset`, which must already exist.
    void PutU64At(size_t offset, uint64_t value);
    size_t Size() const { return m_out.size(); }

private:
    std::vector<uint8_t>& m_out;
};

/// Reads little-endian fields; a field that does not lie wholly within the bytes reads as the fallback.
class SimReader
{
public:
    explicit SimReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Has(size_t offset, size_t size) const { return offset <= m_bytes.size() && size <= m_bytes.size() - offset; }
    uint64_t U64(size_t offset, uint64_t fallback = 0) const;
    int64_t I64(size_t offset, int64_t fallback = 0) const
    {
        return static_cast<int64_t>(U64(offset, static_cast<uint64_t>(fallback)));
    }
    /// The low 32 bits of the 64-bit field at `offset`.
    uint32_t Low32(size_t offset, uint32_t fallback = 0) const;
    int32_t LowI32(size_t offset, int32_t fallback = 0) const
    {
        return static_cast<int32_t>(Low32(offset, static_cast<uint32_t>(fallback)));
    }
    double F64(size_t offset, double fallback = 0.0) const;
    /// A zero-terminated text starting at `offset`, at most `room` bytes long; ends at the data's end.
    std::string Text(size_t offset, size_t room) const;
    std::span<const uint8_t> Slice(size_t offset, size_t size) const;
    size_t Size() const { return m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
};

/// Rounds `size` up to a multiple of 8.
constexpr size_t SimRoundUp8(size_t size)
{
    return (size + 7) / 8 * 8;
}

/// A whole message: the 24-byte header with the payload's true size, then the payload.
std::vector<uint8_t> BuildSimMessage(uint64_t messageId, std::span<const uint8_t> payload, uint64_t reference = 0);

/// The three header fields of a message; `valid` is false when fewer than 24 bytes arrived.
struct SimHeader
{
    bool valid = false;
    uint64_t reference = 0;
    uint64_t messageId = 0;
    int64_t payloadSize = 0;
};
SimHeader ReadSimHeader(std::span<const uint8_t> message);
} // namespace VDNB2::sim
