#pragma once
// Rounding and conversion of the image processing. Every length that comes from a setting in millimetres and
// every sub-pixel position becomes an integer through one of these, so that a setting of any size, or not a
// number, gives a defined integer instead of an out-of-range conversion.
#include <cmath>
#include <cstdint>
#include <limits>

namespace VDNB2
{
/// Truncates toward zero into the int32 range: values beyond it give its nearest end, not a number gives 0.
inline int32_t TruncToInt(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    constexpr double kLowest = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double kHighest = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (value <= kLowest)
    {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= kHighest)
    {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

/// The rounding of the image processing: adds 0.5 to a positive value and subtracts 0.5 from any other, then
/// truncates toward zero (so halves go away from zero and round(0) is 0). Limited as `TruncToInt`.
inline int32_t RoundToInt(double value)
{
    return TruncToInt(value > 0.0 ? value + 0.5 : value - 0.5);
}

/// 1 - value / scale, at least 0: how close a measured distance is to zero on the given scale. A scale that
/// is not above 0 tolerates nothing: the result is then 1 for a value of exactly 0 and 0 for any other.
inline double Closeness(double value, double scale)
{
    if (!(scale > 0.0))
    {
        return value == 0.0 ? 1.0 : 0.0;
    }
    const double closeness = 1.0 - value / scale;
    return closeness > 0.0 ? closeness : 0.0;
}
} // namespace VDNB2
