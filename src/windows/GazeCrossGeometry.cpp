#include "windows/GazeCrossGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VDNB2
{
namespace
{
constexpr int32_t kCrossBorderOffset = 2;

template <class T> int32_t Saturated(T value)
{
    constexpr auto low = std::numeric_limits<int32_t>::min();
    constexpr auto high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp<T>(value, static_cast<T>(low), static_cast<T>(high)));
}
} // namespace

std::optional<int32_t> PercentOfScreen(int32_t screenSize, double percent)
{
    const double position = std::trunc(screenSize * percent / 100.0);
    if (std::isnan(position))
        return std::nullopt;
    return Saturated(position);
}

int32_t CrossWindowCorner(int32_t centre, int32_t outerSize)
{
    return Saturated(int64_t{centre} - outerSize / 2 - kCrossBorderOffset);
}
} // namespace VDNB2
