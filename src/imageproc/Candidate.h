#pragma once
// The candidate record of both detectors: a pupil candidate of the pupil detector, a glint of the glint
// detector, and the per-eye processor's pupil record all share this layout. The glint detector writes the
// first five fields only.
#include <cstdint>
#include <span>

namespace VDNB2
{
struct PupilCandidate
{
    int32_t rowEntries = 0;    ///< entry count of the row-pass blob: how many rows it spans
    int32_t columnEntries = 0; ///< entry count of the column-pass blob
    double x = 0.0;            ///< pixels
    double y = 0.0;            ///< pixels
    double score = 0.0;
    int32_t radiusIndex = 0; ///< into the pupil detector's radius table
    double velocityX = 0.0;  ///< pixels per millisecond
    double velocityY = 0.0;
    double time = 0.0;             ///< milliseconds
    double predictedOffsetX = 0.0; ///< pixels
    double predictedOffsetY = 0.0;
    double radius = 0.0;       ///< millimetres, fitted in the row pass
    double secondRadius = 0.0; ///< millimetres, fitted in the column pass

    bool operator==(const PupilCandidate&) const = default;
};

using GlintCandidate = PupilCandidate;

/// Inserts `candidate` into the first `count` records of `list`, which are sorted by falling score, behind
/// every record of an equal or higher score. A full list keeps its best records: the newcomer pushes the last
/// one out, or is dropped when it would come last. Returns the new count.
template <class Record> int32_t InsertByScore(std::span<Record> list, int32_t count, const Record& candidate)
{
    const auto capacity = static_cast<int32_t>(list.size());
    if (count > capacity)
    {
        count = capacity;
    }
    int32_t place = count;
    while (place > 0 && list[static_cast<std::size_t>(place - 1)].score < candidate.score)
    {
        --place;
    }
    if (place >= capacity)
    {
        return count;
    }
    const int32_t last = count < capacity ? count : capacity - 1;
    for (int32_t i = last; i > place; --i)
    {
        list[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i - 1)];
    }
    list[static_cast<std::size_t>(place)] = candidate;
    return count < capacity ? count + 1 : count;
}
} // namespace VDNB2
