/*
 * Pins down, on hand-made inputs, the small helpers that work on numbers, pixel rows and slice
 * lists: rounding, scoring, sorted insertion, the search for the fullest pair of neighbouring
 * bins, the scan for a grey level and the cutting of a blob at gaps. The tests share no state and
 * can run in any order. A blobIndex of -1 marks a slice as free, while 0 or more names the blob
 * that holds it; the bin search counts by this mark and the trimming resets it.
 */
#include "imageproc/ImageRounding.h"
#include "imageproc/RowScan.h"
#include "imageproc/SliceBlobs.h"
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace VDNB2
{
namespace
{
// Converting NaN or a value outside int32_t with a plain cast is undefined in C++, so both helpers
// have to settle these inputs first: 1e300 gives the largest int32_t, minus infinity the smallest,
// and NaN gives 0.
TEST(ImageRounding, RoundsHalvesAwayFromZeroAndLimitsTheRange)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct
    {
        double value;
        int32_t rounded;
        int32_t truncated;
    } cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {0.0, 0, 0},
        {0.49, 0, 0},
        {-0.49, 0, 0},
        {-1.7, -2, -1},
        {1e300, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
        {kNaN, 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RoundToInt(c.value), c.rounded) << c.value;
        EXPECT_EQ(TruncToInt(c.value), c.truncated) << c.value;
    }
}

// The tested value decides whether the criterion passes, and the normalised value with the weight
// decides how much it scores. The score is not capped at 1: 0.75 at weight 2 gives 1.5. A NaN
// fails the range and scores 0, so the check must ask for a value inside the limits, because
// comparisons with NaN are false.
TEST(ScoreCriterion, FollowsTheWeightAndRangeRule)
{
    const struct
    {
        double normalised, tested, minimum, maximum, weight, score;
    } cases[] = {
        {0.3, 99.0, 0.0, 1.0, 0.0, 1.0},  // weight 0 scores 1 whatever the value
        {0.4, 0.0, 0.0, 1.0, 1.0, 0.4},   // the minimum lies inside
        {0.4, 1.0, 0.0, 1.0, 1.0, 0.4},   // and so does the maximum
        {0.4, -0.01, 0.0, 1.0, 1.0, 0.0}, // below the range
        {0.4, 1.01, 0.0, 1.0, 0.5, 0.0},  // above it
        {0.0, 0.5, 0.0, 1.0, 0.5, 0.5},   // a weight below 1 softens
        {0.75, 0.5, 0.0, 1.0, 2.0, 1.5},  // one above 1 lifts
        {0.5, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 1.0, 0.0},
    };
    for (const auto& c : cases)
    {
        ScoreCriterion criterion;
        criterion.Arm(c.minimum, c.maximum, c.weight);
        EXPECT_DOUBLE_EQ(criterion.Evaluate(0.0, c.normalised, c.tested), c.score) << c.tested << " " << c.weight;
        // The returned score is also kept in the criterion, and the two must agree.
        EXPECT_DOUBLE_EQ(criterion.score, c.score);
    }
}

// Among equal scores the one inserted first stays ahead, so the result depends on the order of
// insertion: 0.5, 0.5, 0.9 with tags 1, 2, 3 end as tags 3, 1, 2.
TEST(InsertByScore, KeepsFallingOrderWithNewcomersBehindEqualScores)
{
    std::array<PupilCandidate, 3> list{};
    int32_t count = 0;
    // The tag travels in rowEntries merely to tell candidates of equal score apart. The count
    // returned by one insertion has to be handed to the next.
    const auto insert = [&](double score, int32_t tag)
    {
        PupilCandidate candidate;
        candidate.score = score;
        candidate.rowEntries = tag;
        count = InsertByScore(std::span<PupilCandidate>(list), count, candidate);
    };
    insert(0.5, 1);
    insert(0.5, 2);
    insert(0.9, 3);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].rowEntries, 3);
    EXPECT_EQ(list[1].rowEntries, 1);
    EXPECT_EQ(list[2].rowEntries, 2);

    insert(0.5, 4); // full: an equal score comes last and is dropped
    EXPECT_EQ(list[2].rowEntries, 2);
    // 0.7 goes behind 0.9 and ahead of both 0.5s, so tags 3, 1, 2 become 3, 5, 1 and the count
    // stays at the size of the list.
    insert(0.7, 5); // a better one pushes the last out
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[0].rowEntries, 3);
    EXPECT_EQ(list[1].rowEntries, 5);
    EXPECT_EQ(list[2].rowEntries, 1);
}

// The result is the lower bin of the pair. Here bins 1 and 2 hold 2 + 1 = 3, and bin 5 with either
// neighbour also makes 3, so the answer is 1.
TEST(FindBestBinPair, TakesTheLowerOfEqualPairsAndNeedsTwoBins)
{
    int32_t sum = -1;
    const std::vector<int32_t> bins{0, 2, 1, 0, 0, 3, 0, 0};
    EXPECT_EQ(FindBestBinPair(bins.data(), static_cast<int32_t>(bins.size()), sum), 1);
    EXPECT_EQ(sum, 3);
    // This single bin holds 3 but has no neighbour, so the sum is 0 and not 3.
    EXPECT_EQ(FindBestBinPair(bins.data() + 5, 1, sum), 0);
    EXPECT_EQ(sum, 0);
    const std::vector<int32_t> empty(5, 0);
    EXPECT_EQ(FindBestBinPair(empty.data(), 5, sum), 0);
    EXPECT_EQ(sum, 0);
}

// Slices are counted into bins by a caller's function, and the fullest neighbouring pair is
// returned as in FindBestBinPair. Slices whose bin falls outside the range are left out: with 8
// bins, 7.0 and 7.2 both count in bin 7 and 9.0 nowhere, which gives the pair (6, 7) with a sum of
// 2.
TEST(BestPairOfFreeSlices, CountsTheFreeSlicesAndFindsThePairAsAFullSearchWould)
{
    // The first value of a case belongs to the held slice and never adds to the expected sum; the
    // others keep their default blobIndex, which counts as free.
    const auto bestOf = [](const std::vector<double>& slicesBins, int32_t binCount, int32_t& sum)
    {
        SliceList list;
        list.sliceCount = static_cast<int32_t>(slicesBins.size());
        for (int32_t i = 0; i < list.sliceCount; ++i)
        {
            list.slices[static_cast<std::size_t>(i)].bin = slicesBins[static_cast<std::size_t>(i)];
        }
        list.slices[0].blobIndex = 0; // a held slice is not counted
        std::vector<int32_t> bins(static_cast<std::size_t>(binCount), 0);
        const int32_t best = BestPairOfFreeSlices(
            list, bins.data(), binCount, [](const SliceRecord& slice) { return RoundToInt(slice.bin); }, sum);
        // The counts must be back at zero on return, so that the same bins can serve another
        // search without being cleared in between.
        EXPECT_EQ(bins, std::vector<int32_t>(static_cast<std::size_t>(binCount), 0)) << "bins left uncleared";
        return best;
    };
    const struct
    {
        std::vector<double> bins;
        int32_t binCount;
        int32_t best;
        int32_t sum;
    } cases[] = {
        {{5.0, 0.0, 0.2, -0.2}, 4, 0, 3},     // all in bin 0: the pair (0, 1) holds them
        {{5.0, 0.0, 0.2}, 1, 0, 0},           // one bin: no pair
        {{0.0, 4.0, 5.0, 6.0, 6.4}, 8, 5, 3}, // (5, 6) beats (4, 5)
        {{0.0, 3.0, 4.0, 6.0, 7.0}, 8, 3, 2}, // equal pairs: the lower one
        {{0.0, 7.0, 7.2, 9.0}, 8, 6, 2},      // the top bin, and a slice beyond the bins
    };
    for (const auto& c : cases)
    {
        int32_t sum = -1;
        EXPECT_EQ(bestOf(c.bins, c.binCount, sum), c.best);
        EXPECT_EQ(sum, c.sum);
    }
}

// Both scans return the position of the first match, or last + 1 if there is none. The places
// crowd around multiples of 32 and the end of the row, where a scan in blocks passes to the next
// block or to the leftover pixels.
TEST(RowScan, FindsTheFirstPixelAcrossALevelInsideAndBetweenBlocks)
{
    constexpr int32_t kLength = 100;
    for (int32_t place : {0, 1, 30, 31, 32, 33, 63, 64, 95, 98, 99, kLength})
    {
        std::vector<uint8_t> dark(kLength, 40);
        std::vector<uint8_t> bright(kLength, 200);
        if (place < kLength)
        {
            dark[static_cast<std::size_t>(place)] = 200;
            bright[static_cast<std::size_t>(place)] = 40;
        }
        for (int32_t from : {0, 5, 33})
        {
            // A match before the start is not seen: with place 1 and from 5 the result is 100, one
            // past the last pixel.
            const int32_t expected = place >= from ? place : kLength;
            EXPECT_EQ(FindAtOrAbove(dark.data(), from, kLength - 1, 200), expected) << place << " " << from;
            EXPECT_EQ(FindBelow(bright.data(), from, kLength - 1, 200), expected) << place << " " << from;
        }
        // Nothing up to place - 1 reaches the level, so the result is last + 1, which is the place
        // itself. For place 0 the range is empty and the result is its start.
        EXPECT_EQ(FindAtOrAbove(dark.data(), 0, place - 1, 200), std::max(place, 0)); // stops at `last`
    }
    const std::vector<uint8_t> row(40, 0);
    EXPECT_EQ(FindAtOrAbove(row.data(), 3, 39, 0), 3);    // every pixel is at or above level 0
    EXPECT_EQ(FindAtOrAbove(row.data(), 3, 39, 256), 40); // none reaches 256
    EXPECT_EQ(FindBelow(row.data(), 3, 39, 256), 3);
    EXPECT_EQ(FindBelow(row.data(), 3, 39, 0), 40);
    // An empty range gives back its start, 50, and not last + 1 = 40.
    EXPECT_EQ(FindBelow(row.data(), 50, 39, 1), 50); // an empty range
}

// A blob of slices on the given lines, each slice taken by blob 0.
struct BlobFixture
{
    SliceList list;
    SliceBlob blob;
    SliceParams pass;

    // Slice i and entry i describe the same slice, and the entry carries the index i that leads
    // back to it. The lines must be given in rising order, since trimming compares neighbouring
    // entries.
    explicit BlobFixture(const std::vector<int32_t>& lines, int32_t maxLineGap)
    {
        pass.maxLineGap = maxLineGap;
        for (int32_t i = 0; i < static_cast<int32_t>(lines.size()); ++i)
        {
            list.slices[static_cast<std::size_t>(i)] = {10.0 + i, 9.0, 11.0, 0.0, 0, lines[i], 0};
            blob.entries[static_cast<std::size_t>(i)] = {10.0 + i, 9.0, 11.0, i, lines[i]};
        }
        list.sliceCount = static_cast<int32_t>(lines.size());
        blob.entryCount = list.sliceCount;
    }
};

// The part that holds the middle entry, entryCount / 2, survives. A step equal to maxLineGap is
// kept, as 11 -> 14 with a gap of 3, and a larger one cuts.
TEST(TrimBlobAtGaps, KeepsAStepOfTheMaximumGapAndReleasesThePartWithoutTheMiddle)
{
    BlobFixture whole({10, 11, 14, 15, 16}, 3);
    TrimBlobAtGaps(whole.pass, whole.list, whole.blob, kReleasableEntries);
    EXPECT_EQ(whole.blob.entryCount, 5);

    BlobFixture cut({10, 11, 15, 16, 17, 18}, 3); // middle entry 3 (line 16); the step 11 -> 15 is 4
    TrimBlobAtGaps(cut.pass, cut.list, cut.blob, kReleasableEntries);
    ASSERT_EQ(cut.blob.entryCount, 4);
    EXPECT_EQ(cut.blob.entries[0].line, 15);
    EXPECT_EQ(cut.blob.entries[3].line, 18);
    EXPECT_EQ(cut.list.slices[0].blobIndex, -1);
    EXPECT_EQ(cut.list.slices[1].blobIndex, -1);
    EXPECT_EQ(cut.list.slices[2].blobIndex, 0);

    BlobFixture upper({10, 11, 12, 13, 20, 21}, 3); // cut above the middle entry (line 13)
    TrimBlobAtGaps(upper.pass, upper.list, upper.blob, kReleasableEntries);
    ASSERT_EQ(upper.blob.entryCount, 4);
    EXPECT_EQ(upper.blob.entries[3].line, 13);
    EXPECT_EQ(upper.list.slices[4].blobIndex, -1);
    EXPECT_EQ(upper.list.slices[5].blobIndex, -1);

    // Entries the upward walk does not examine stay, gap or not.
    BlobFixture limited({10, 11, 12, 13, 20, 21}, 3);
    // With a limit of 4, entries 0 to 3 are examined. The step 13 -> 20 ends at entry 4 and goes
    // unnoticed, so all six entries stay.
    TrimBlobAtGaps(limited.pass, limited.list, limited.blob, 4);
    EXPECT_EQ(limited.blob.entryCount, 6);
}
} // namespace
} // namespace VDNB2
