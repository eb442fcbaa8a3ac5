/*
 * Finds the fullest pair of neighbouring histogram bins, cuts a blob at wide line gaps and
 * averages its centres. The cut works outwards from the middle entry, returns slices of removed
 * entries to the list for later grouping, and moves the kept entries to the front. Entries must be
 * in line order.
 */
#include "imageproc/SliceBlobs.h"
#include <algorithm>

namespace VDNB2
{
int32_t FindBestBinPair(const int32_t* bins, int32_t binCount, int32_t& bestSum)
{
    int32_t best = 0;
    bestSum = 0;
    for (int32_t i = 0; i + 1 < binCount; ++i)
    {
        const int32_t sum = bins[i] + bins[i + 1];
        // Starting from 0, a strict comparison lets the lower pair win ties and ignores empty
        // pairs.
        if (sum > bestSum)
        {
            bestSum = sum;
            best = i;
        }
    }
    return best;
}

void TrimBlobAtGaps(const SliceParams& pass, SliceList& list, SliceBlob& blob, int32_t examinedEntries)
{
    const int32_t n = std::clamp(blob.entryCount, 0, SliceBlob::kCapacity);
    const int32_t middle = n / 2;
    const auto& entries = blob.entries;
    // Line steps are widened, so that lines far apart cannot overflow the difference.
    const auto gapAbove = [&](int32_t i)
    {
        return static_cast<int64_t>(entries[static_cast<std::size_t>(i) + 1].line) -
                   entries[static_cast<std::size_t>(i)].line >
               pass.maxLineGap;
    };
    int32_t first = 0;
    for (int32_t i = middle - 1; i >= 0; --i)
    {
        if (gapAbove(i))
        {
            first = i + 1;
            break;
        }
    }
    int32_t last = n - 1;
    const int32_t examinedEnd = std::min(n, examinedEntries);
    for (int32_t i = middle + 1; i < examinedEnd; ++i)
    {
        if (gapAbove(i - 1))
        {
            last = i - 1;
            break;
        }
    }
    const auto release = [&](int32_t i)
    {
        const int32_t slice = entries[static_cast<std::size_t>(i)].sliceIndex;
        if (slice >= 0 && slice < list.sliceCount)
        {
            list.slices[static_cast<std::size_t>(slice)].blobIndex = -1;
        }
    };
    for (int32_t i = 0; i < first; ++i)
    {
        release(i);
    }
    for (int32_t i = last + 1; i <= std::min(n - 1, kReleasableEntries - 1); ++i)
    {
        release(i);
    }
    const int32_t kept = last - first + 1;
    if (first > 0)
    {
        // The target starts before the source, so this forward copy may overlap.
        std::copy(blob.entries.begin() + first, blob.entries.begin() + last + 1, blob.entries.begin());
    }
    blob.entryCount = std::max(kept, 0);
}

double MeanEntryCentre(const SliceBlob& blob)
{
    if (blob.entryCount <= 0)
    {
        return 0.0;
    }
    double sum = 0.0;
    for (const BlobEntry& entry : blob.Entries())
    {
        sum += entry.centre;
    }
    return sum / blob.entryCount;
}
} // namespace VDNB2
