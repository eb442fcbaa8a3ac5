#include "platform/Memory.h"
#include <windows.h>

namespace VDNB2::platform
{
void* AllocateZeroedPages(std::size_t size)
{
    if (size == 0)
        return nullptr;
    // Committed pages are zero and are backed by memory only when first touched.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeZeroedPages(void* memory, std::size_t)
{
    if (memory != nullptr)
        VirtualFree(memory, 0, MEM_RELEASE);
}
} // namespace VDNB2::platform
