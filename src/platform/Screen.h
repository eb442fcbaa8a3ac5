#pragma once
// The primary screen.
#include <cstdint>

namespace VDNB2::platform
{
struct ScreenSize
{
    int32_t width = 0;
    int32_t height = 0;
};

/// The primary screen's size in pixels, as the system metrics give it; zeros when there is no screen.
ScreenSize PrimaryScreenSize();
} // namespace VDNB2::platform
