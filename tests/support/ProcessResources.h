#pragma once
// Windows build only: what this process holds of the system, for tests that repeat work and prove that it
// leaks nothing.
#include <cstdint>
#include <ostream>

namespace VDNB2::test
{
struct ProcessResources
{
    uint32_t threads = 0;
    uint32_t handles = 0;     ///< kernel object handles
    uint32_t gdiObjects = 0;  ///< device contexts, bitmaps, brushes, ...
    uint32_t userObjects = 0; ///< windows, menus, cursors, ...

    bool operator==(const ProcessResources&) const = default;
};

/// Counts what the process holds now.
ProcessResources CountProcessResources();

/// True when `now` holds no more threads and user objects than `before`, and at most `slack` more handles and GDI
/// objects: a leak in repeated work shows as one per round, while the system and a streaming device make and free
/// a few of their own at any moment.
bool HoldsNoMoreThan(const ProcessResources& now, const ProcessResources& before, uint32_t slack);

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources);
} // namespace VDNB2::test
