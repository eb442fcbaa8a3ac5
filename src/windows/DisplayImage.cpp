#include "windows/DisplayImage.h"

#include <cstring>

namespace VDNB2
{
void DisplayImage::CopyFrom(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (pixels == nullptr || width == 0 || height == 0)
    {
        m_width = 0;
        m_height = 0;
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(RowBytes(width));
    const std::size_t size = rowBytes * height;
    if (m_rows.size() < size)
        m_rows.resize(size);
    for (uint32_t row = 0; row < height; ++row)
    {
        uint8_t* to = m_rows.data() + row * rowBytes;
        std::memcpy(to, pixels + static_cast<std::size_t>(row) * width, width);
        std::memset(to + width, 0, rowBytes - width);
    }
    m_width = width;
    m_height = height;
}

int32_t DisplayImage::GreyAt(ClientPoint pixel) const
{
    if (!HasImage() || pixel.x < 0 || pixel.y < 0 || static_cast<uint32_t>(pixel.x) >= m_width ||
        static_cast<uint32_t>(pixel.y) >= m_height)
        return 0;
    return m_rows[static_cast<std::size_t>(pixel.y) * static_cast<std::size_t>(RowBytes(m_width)) +
                  static_cast<std::size_t>(pixel.x)];
}
} // namespace VDNB2
