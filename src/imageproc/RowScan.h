#pragma once
// Scans along one row of 8-bit pixels for the first pixel on the other side of a grey level. Rows are read
// a block at a time: a block's largest (or smallest) pixel, which the compiler computes many pixels at once,
// says whether the block can be skipped whole; only the block that holds the answer is read pixel by pixel.
#include <algorithm>
#include <cstdint>

namespace VDNB2
{
namespace rowscan
{
inline constexpr int32_t kBlock = 32;
}

/// The first position from `from` to `last` whose pixel is at or above `level`; `last` + 1 when there is none
/// (`from` itself when `from` lies beyond `last`).
inline int32_t FindAtOrAbove(const uint8_t* row, int32_t from, int32_t last, int32_t level)
{
    int32_t p = from;
    if (level > 255)
    {
        return std::max(from, last + 1);
    }
    if (level > 0)
    {
        const auto grey = static_cast<uint8_t>(level);
        while (last - p >= rowscan::kBlock - 1)
        {
            uint8_t largest = 0;
            for (int32_t i = 0; i < rowscan::kBlock; ++i)
            {
                largest = std::max(largest, row[p + i]);
            }
            if (largest >= grey)
            {
                break;
            }
            p += rowscan::kBlock;
        }
    }
    while (p <= last && row[p] < level)
    {
        ++p;
    }
    return p;
}

/// The first position from `from` to `last` whose pixel is below `level`; `last` + 1 when there is none.
inline int32_t FindBelow(const uint8_t* row, int32_t from, int32_t last, int32_t level)
{
    int32_t p = from;
    if (level <= 0)
    {
        return std::max(from, last + 1);
    }
    if (level <= 255)
    {
        const auto grey = static_cast<uint8_t>(level);
        while (last - p >= rowscan::kBlock - 1)
        {
            uint8_t smallest = 255;
            for (int32_t i = 0; i < rowscan::kBlock; ++i)
            {
                smallest = std::min(smallest, row[p + i]);
            }
            if (smallest < grey)
            {
                break;
            }
            p += rowscan::kBlock;
        }
    }
    while (p <= last && row[p] >= level)
    {
        ++p;
    }
    return p;
}
} // namespace VDNB2
