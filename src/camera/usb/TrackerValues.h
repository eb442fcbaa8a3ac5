#pragma once
// The three values of the latest value report of any tracker, shared by the whole process.
#include <array>
#include <cstdint>
#include <optional>

namespace VDNB2
{
using TrackerValueSet = std::array<double, 3>;

/// Stores the values when the process-wide lock can be had at once; false, with the values dropped, otherwise.
bool StoreTrackerValues(const TrackerValueSet& values);
/// The latest values; none when the lock was not had within `timeoutMs`.
std::optional<TrackerValueSet> LoadTrackerValues(uint32_t timeoutMs);

} // namespace VDNB2
