#pragma once
// The display window's own copy of a grey image, laid out as the graphics system draws 8-bit bitmaps: each row
// padded to a multiple of four bytes. The window paints from it, so nothing reads the frame's pixels later.
#include "windows/DisplayLayout.h"

#include <cstdint>
#include <vector>

namespace VDNB2
{
class DisplayImage
{
public:
    /// The bytes of one stored row of an image `width` pixels wide.
    static uint64_t RowBytes(uint32_t width) { return (uint64_t{width} + 3) / 4 * 4; }

    /// Copies `height` rows of `width` bytes. Without pixels, or with no area, the copy holds no image. The
    /// buffer only grows, so that a stream of frames of one size allocates once.
    void CopyFrom(const uint8_t* pixels, uint32_t width, uint32_t height);

    bool HasImage() const { return m_width != 0 && m_height != 0; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    /// The padded rows, top row first; valid until the next copy.
    const uint8_t* Rows() const { return m_rows.data(); }
    /// The grey value of an image pixel; 0 outside the image or without one.
    int32_t GreyAt(ClientPoint pixel) const;

private:
    std::vector<uint8_t> m_rows;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};
} // namespace VDNB2
