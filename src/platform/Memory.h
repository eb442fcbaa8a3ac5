#pragma once
// Large blocks straight from the system's virtual memory.
#include <cstddef>

namespace VDNB2::platform
{
/// `size` bytes of fresh pages that read as zero and take no resident memory until they are written;
/// null when the system has none left (or `size` is 0).
void* AllocateZeroedPages(std::size_t size);
/// Gives back a block of AllocateZeroedPages with the size it was made with; null does nothing.
void FreeZeroedPages(void* memory, std::size_t size);
} // namespace VDNB2::platform
