#pragma once
// What this process holds of the system, for tests that repeat work and prove that it leaks nothing. The host
// build counts threads, open file descriptors (as handles) and heap memory; it has no GDI or user objects.
#include <cstdint>
#include <limits>
#include <ostream>

namespace VDNB2::test
{
struct ProcessResources
{
    uint32_t threads = 0;
    uint32_t handles = 0;     ///< kernel object handles
    uint32_t gdiObjects = 0;  ///< device contexts, bitmaps, brushes, ...
    uint32_t userObjects = 0; ///< windows, menus, cursors, ...
    /// The heap bytes allocated and not yet freed: on Windows the blocks in use on the process's heaps, on the
    /// host the sanitizer's allocator count when one runs (its quarantine keeps freed memory resident).
    uint64_t memoryBytes = 0;

    bool operator==(const ProcessResources&) const = default;
};

/// Counts what the process holds now.
ProcessResources CountProcessResources();

inline constexpr uint64_t kAnyMemory = std::numeric_limits<uint64_t>::max();

/// True when `now` holds no more threads and user objects than `before`, at most `slack` more handles and GDI
/// objects, and at most `memorySlack` more bytes of memory: a leak in repeated work shows as one per round, while
/// the system and a streaming device make and free a few of their own at any moment.
bool HoldsNoMoreThan(const ProcessResources& now, const ProcessResources& before, uint32_t slack,
                     uint64_t memorySlack = kAnyMemory);

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources);
} // namespace VDNB2::test
