#pragma once
// How glibc serves large blocks while a benchmark runs. By default glibc serves them from fresh pages at first
// and, once one has been freed, from reused heap memory, so a figure would depend on what ran before it in the
// same process. Every benchmark here therefore begins in one fixed regime, and those that need the other set it
// for their own run.
namespace VDNB2::bench
{
enum class LargeBlocks
{
    /// Reused heap memory, as glibc's own rule settles on once such blocks have been freed: the usual allocator.
    FromTheHeap,
    /// Fresh pages for every block of 1 MiB or more, as Windows' heap (and Wine's) gives them.
    FreshPages,
};

/// Sets `regime` from its making to its end, and then the usual one again. Both ends give the memory that the
/// heap holds free back to the system, so that no benchmark finds a heap left warm by another.
class AllocatorRegime
{
public:
    explicit AllocatorRegime(LargeBlocks regime);
    ~AllocatorRegime();
    AllocatorRegime(const AllocatorRegime&) = delete;
    AllocatorRegime& operator=(const AllocatorRegime&) = delete;
};
} // namespace VDNB2::bench
