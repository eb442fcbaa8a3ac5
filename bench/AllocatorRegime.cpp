#include "AllocatorRegime.h"
#include <cstddef>
#include <malloc.h>

namespace VDNB2::bench
{
namespace
{
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
/// The most that glibc's own rule raises its mmap threshold to on 64-bit systems, and its trim threshold then.
constexpr std::size_t kHeapMmapThreshold = 32 * kMiB;
constexpr std::size_t kHeapTrimThreshold = 2 * kHeapMmapThreshold;
constexpr std::size_t kFreshPagesMmapThreshold = 1 * kMiB;
/// glibc's default trim threshold.
constexpr std::size_t kFreshPagesTrimThreshold = 128 * 1024;

void Set(LargeBlocks regime)
{
    const bool heap = regime == LargeBlocks::FromTheHeap;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(heap ? kHeapMmapThreshold : kFreshPagesMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(heap ? kHeapTrimThreshold : kFreshPagesTrimThreshold));
    malloc_trim(0);
}

// Before any benchmark runs.
[[maybe_unused]] const bool kUsualRegimeSet = (Set(LargeBlocks::FromTheHeap), true);
} // namespace

AllocatorRegime::AllocatorRegime(LargeBlocks regime)
{
    Set(regime);
}

AllocatorRegime::~AllocatorRegime()
{
    Set(LargeBlocks::FromTheHeap);
}
} // namespace VDNB2::bench
