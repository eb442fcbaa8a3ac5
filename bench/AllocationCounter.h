#pragma once
// Counts the calls of the global operator new in this program, so that a benchmark can show whether the code
// it measures allocates.
#include <cstdint>

namespace VDNB2::bench
{
/// The number of global operator new calls so far, on any thread.
uint64_t AllocationCount();
} // namespace VDNB2::bench
