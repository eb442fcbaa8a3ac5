#pragma once
// The message buffers of one tracker camera. Each message is built in a buffer of its own and its reply overwrites
// it; at most ten messages of a camera are in flight at once. A buffer is allocated the first time it is taken and
// kept until the pool ends; the buffer given back last is taken next.
#include "platform/Mutex.h"
#include "platform/Semaphore.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace VDNB2
{
class UsbMessageBufferPool
{
public:
    static constexpr std::size_t m_s_bufferCount = 10;
    /// One message of up to 8 MiB, and 8 bytes of room behind it.
    static constexpr std::size_t m_s_bufferSize = 8u * 1024u * 1024u + 8u;

    /// A buffer taken from the pool; given back when the lease ends.
    class Lease
    {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        /// The whole buffer, m_s_bufferSize bytes.
        std::span<uint8_t> Bytes() const { return m_bytes; }
        std::size_t Number() const { return m_number; }

    private:
        friend class UsbMessageBufferPool;
        Lease(UsbMessageBufferPool* pool, std::size_t number, std::span<uint8_t> bytes);

        UsbMessageBufferPool* m_pool;
        std::size_t m_number;
        std::span<uint8_t> m_bytes;
    };

    UsbMessageBufferPool();
    UsbMessageBufferPool(const UsbMessageBufferPool&) = delete;
    UsbMessageBufferPool& operator=(const UsbMessageBufferPool&) = delete;

    /// Waits up to `timeoutMs` for a free buffer and takes it. None on time-out (ten leases held) or when the
    /// buffer cannot be allocated. Every lease must end before the pool does.
    std::optional<Lease> Take(uint32_t timeoutMs);

    /// Buffers allocated so far.
    std::size_t AllocatedCount() const;

private:
    void GiveBack(std::size_t number);

    platform::Mutex m_mutex;         ///< guards m_free and m_buffers
    platform::Semaphore m_available; ///< one count for each free buffer
    std::vector<std::size_t> m_free; ///< free buffer numbers; the last is taken next
    std::array<std::unique_ptr<uint8_t[]>, m_s_bufferCount> m_buffers;
};
} // namespace VDNB2
