#pragma once
// Small hand-made frames for the detector tests: one grey level, with pixels, discs and lines set by hand.
#include "camera/MetaImage.h"
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace VDNB2
{
inline std::unique_ptr<CVdMetaImage> MakeFrame(int32_t width, int32_t height, double pixelsPerMm, uint8_t grey)
{
    auto frame = std::make_unique<CVdMetaImage>(width, height, false);
    frame->m_pixelsPerMmX = pixelsPerMm;
    frame->m_pixelsPerMmY = pixelsPerMm;
    frame->m_mmPerPixelX = 1.0 / pixelsPerMm;
    frame->m_mmPerPixelY = 1.0 / pixelsPerMm;
    frame->m_replay = true;
    std::fill_n(frame->CurrentPixels(), static_cast<std::size_t>(width) * height, grey);
    return frame;
}

inline void SetPixel(CVdMetaImage& frame, int32_t x, int32_t y, uint8_t grey)
{
    frame.CurrentPixels()[static_cast<std::size_t>(y) * frame.m_width + x] = grey;
}

/// Row `y` from position 0 on.
inline void SetRow(CVdMetaImage& frame, int32_t y, const std::vector<uint8_t>& pixels)
{
    std::copy(pixels.begin(), pixels.end(), frame.CurrentPixels() + static_cast<std::size_t>(y) * frame.m_width);
}

/// Every pixel whose centre lies within `radius` of (cx, cy).
inline void DrawDisc(CVdMetaImage& frame, double cx, double cy, double radius, uint8_t grey)
{
    for (int32_t y = 0; y < frame.m_height; ++y)
    {
        for (int32_t x = 0; x < frame.m_width; ++x)
        {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
            {
                SetPixel(frame, x, y, grey);
            }
        }
    }
}
} // namespace VDNB2
