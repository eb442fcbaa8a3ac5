#pragma once
// The steps that both detectors take over slices and blobs: the search for the best pair of neighbouring
// histogram bins, the cut of a blob at line gaps, and the blob's centre.
#include "imageproc/SliceRecords.h"
#include <algorithm>
#include <cstdint>

namespace VDNB2
{
/// The lower bin i of the neighbouring pair (i, i + 1), i from 0 to `binCount` - 2, whose sum is largest and
/// above 0; ties keep the lower pair; 0 when there is no such pair. The sum is written to `bestSum`.
int32_t FindBestBinPair(const int32_t* bins, int32_t binCount, int32_t& bestSum);

/// Counts the slices that no blob holds into the histogram `bins` at `binOf(slice)` (a slice outside bins 0
/// to `binCount` - 1 is not counted) and returns the best pair as `FindBestBinPair` does. Only the bins in use
/// are counted, searched and cleared: the histogram is all zero before and after, so the bins outside that
/// range could add nothing to any pair.
template <class BinOf>
int32_t BestPairOfFreeSlices(const SliceList& list, int32_t* bins, int32_t binCount, BinOf binOf, int32_t& bestSum)
{
    int32_t lowest = binCount;
    int32_t highest = -1;
    for (const SliceRecord& slice : list.Slices())
    {
        if (slice.blobIndex != -1)
        {
            continue;
        }
        const int32_t bin = binOf(slice);
        if (bin >= 0 && bin < binCount)
        {
            ++bins[bin];
            lowest = std::min(lowest, bin);
            highest = std::max(highest, bin);
        }
    }
    bestSum = 0;
    if (highest < 0)
    {
        return 0;
    }
    // The pairs that can hold a counted bin run from (lowest - 1, lowest) to (highest, highest + 1); the last
    // one counts when all slices share the lowest bin 0, where there is no pair below.
    const int32_t from = std::max(lowest - 1, 0);
    const int32_t to = std::min(highest + 1, binCount - 1);
    const int32_t best = from + FindBestBinPair(bins + from, to + 1 - from, bestSum);
    std::fill(bins + lowest, bins + highest + 1, 0);
    return bestSum > 0 ? best : 0;
}

/// Released entries from this index on leave the blob but keep their slices' blob index.
inline constexpr int32_t kReleasableEntries = 100;

/// Cuts the blob where consecutive entries lie more than the pass's maximum line gap apart, keeping the part
/// that holds the middle entry (entry count / 2). The upward walk examines entries below `examinedEntries`
/// only. The slices of released entries below `kReleasableEntries` are free again (blob index -1).
void TrimBlobAtGaps(const SliceParams& pass, SliceList& list, SliceBlob& blob, int32_t examinedEntries);

/// The mean of the blob's entry centres; 0 for an empty blob.
double MeanEntryCentre(const SliceBlob& blob);
} // namespace VDNB2
