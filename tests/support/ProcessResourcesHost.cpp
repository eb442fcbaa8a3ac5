#include "ProcessResources.h"

#include <cstddef>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <string>

// The sanitizers' allocators answer this; a build without one has no such function and falls back to the C
// library's own statistics.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace VDNB2::test
{
namespace
{
uint32_t CountThreads()
{
    std::ifstream status("/proc/self/status");
    const std::string field = "Threads:";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size(), field) == 0)
            return static_cast<uint32_t>(std::stoul(line.substr(field.size())));
    return 0;
}

// Every open file descriptor but the one that the count itself opens.
uint32_t CountFileDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return 0;
    uint32_t count = 0;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(folder);
    return count > 0 ? count - 1 : 0;
}

uint64_t CountHeapBytes()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

ProcessResources CountProcessResources()
{
    return {CountThreads(), CountFileDescriptors(), 0, 0, CountHeapBytes()};
}

bool HoldsNoMoreThan(const ProcessResources& now, const ProcessResources& before, uint32_t slack, uint64_t memorySlack)
{
    const bool memoryHeld = memorySlack == kAnyMemory || now.memoryBytes <= before.memoryBytes + memorySlack;
    return now.threads <= before.threads && now.handles <= before.handles + slack && memoryHeld;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources)
{
    return out << "threads " << resources.threads << ", file descriptors " << resources.handles << ", heap "
               << resources.memoryBytes / 1024 << " KiB";
}
} // namespace VDNB2::test
