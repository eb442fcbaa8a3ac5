#pragma once
// Where a cross window goes for a gaze point: plain arithmetic on screen coordinates.
#include <cstdint>
#include <optional>

namespace VDNB2
{
/// The coordinate at `percent` of a screen side `screenSize` pixels long, truncated toward zero. Points beyond the
/// screen give coordinates beyond it, ending at the limits of a 32-bit coordinate; a NaN gives none.
std::optional<int32_t> PercentOfScreen(int32_t screenSize, double percent);

/// The top-left coordinate of a cross window whose outer side is `outerSize` pixels long, placed for a gaze point
/// at `centre`: half the side (toward zero) and two pixels more before it. Ends at the limits of a 32-bit
/// coordinate.
int32_t CrossWindowCorner(int32_t centre, int32_t outerSize);
} // namespace VDNB2
