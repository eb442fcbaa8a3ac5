/*
 * Hands out zero-filled private memory straight from the system; freeing it needs the same size
 * that was allocated.
 */
#include "platform/Memory.h"
#include <sys/mman.h>

namespace VDNB2::platform
{
void* AllocateZeroedPages(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreeZeroedPages(void* memory, std::size_t size)
{
    if (memory != nullptr)
        munmap(memory, size);
}
} // namespace VDNB2::platform
