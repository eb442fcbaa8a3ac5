#include "ProcessResources.h"

#include <cstddef>
#include <vector>
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>
#include <winternl.h>

namespace VDNB2::test
{
namespace
{
uint32_t CountThreads()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

// Wine reports no handle count; there, handles are numbered densely from the lowest free slot, so the valid
// values below a generous bound are all of them.
uint32_t CountHandles()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    constexpr uintptr_t kHandleStep = 4;
    constexpr uintptr_t kHandleBound = 0x4000;
    for (uintptr_t value = kHandleStep; value < kHandleBound; value += kHandleStep)
    {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// Wine counts no GDI objects but keeps them in a table of the process's own, where Windows keeps its shared one:
// a 64-bit process finds it in its process block, one 24-byte entry per object with a non-zero type.
struct GdiTableEntry
{
    uint64_t object;
    uint32_t owner;
    uint16_t unique;
    uint8_t type;
    uint8_t flags;
    uint64_t user;
};
static_assert(sizeof(GdiTableEntry) == 24 && offsetof(GdiTableEntry, type) == 14);
constexpr size_t kGdiTableOffsetInProcessBlock = 0xF8;
constexpr size_t kGdiTableEntries = 0x10000;

uint32_t CountGdiObjects()
{
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
        return count;
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return 0;
    const auto* block = reinterpret_cast<const unsigned char*>(basic.PebBaseAddress);
    const auto* table = *reinterpret_cast<const GdiTableEntry* const*>(block + kGdiTableOffsetInProcessBlock);
    uint32_t count = 0;
    if (table != nullptr)
        for (size_t i = 0; i < kGdiTableEntries; ++i)
            if (table[i].type != 0)
                ++count;
    return count;
}

BOOL CALLBACK CountOwnWindow(HWND window, LPARAM counter)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        ++*reinterpret_cast<uint32_t*>(counter);
    return TRUE;
}

// Wine counts no user objects; the process's top-level windows are the ones that a window thread could leave.
uint32_t CountUserObjects()
{
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS))
        return count;
    uint32_t count = 0;
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The bytes of the blocks in use on every heap of the process: the C library's allocations are among them. Wine
// reports no private bytes, and the heaps' own count is the finer one anyway.
uint64_t CountHeapBytes()
{
    std::vector<HANDLE> heaps(64);
    for (;;)
    {
        const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
        if (count <= heaps.size())
        {
            heaps.resize(count);
            break;
        }
        heaps.resize(count);
    }
    uint64_t bytes = 0;
    for (const HANDLE heap : heaps)
    {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                bytes += entry.cbData;
        HeapUnlock(heap);
    }
    return bytes;
}
} // namespace

ProcessResources CountProcessResources()
{
    return {CountThreads(), CountHandles(), CountGdiObjects(), CountUserObjects(), CountHeapBytes()};
}

bool HoldsNoMoreThan(const ProcessResources& now, const ProcessResources& before, uint32_t slack, uint64_t memorySlack)
{
    const bool memoryHeld = memorySlack == kAnyMemory || now.memoryBytes <= before.memoryBytes + memorySlack;
    return now.threads <= before.threads && now.handles <= before.handles + slack &&
           now.gdiObjects <= before.gdiObjects + slack && now.userObjects <= before.userObjects && memoryHeld;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources)
{
    return out << "threads " << resources.threads << ", handles " << resources.handles << ", GDI objects "
               << resources.gdiObjects << ", user objects " << resources.userObjects << ", memory "
               << resources.memoryBytes / 1024 << " KiB";
}
} // namespace VDNB2::test
