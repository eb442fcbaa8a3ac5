#include "camera/MetaImage.h"
#include "platform/Memory.h"
#include "platform/Screen.h"
#include <new>

namespace VDNB2
{
void PageDeleter::operator()(uint8_t* pages) const noexcept
{
    platform::FreeZeroedPages(pages, m_size);
}

PixelBuffer MakeZeroedPixelBuffer(std::size_t size)
{
    const std::size_t bytes = size == 0 ? 1 : size;
    void* pages = platform::AllocateZeroedPages(bytes);
    if (pages == nullptr)
        throw std::bad_alloc();
    return PixelBuffer(static_cast<uint8_t*>(pages), PageDeleter(bytes));
}

namespace
{
std::size_t PixelCountOf(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}
} // namespace

CVdImagePixelData::CVdImagePixelData(int32_t width, int32_t height)
    : m_capacityWidth(width), m_capacityHeight(height), m_width(width), m_height(height),
      m_pixelCount(static_cast<int32_t>(PixelCountOf(width, height))), m_rowStride(width),
      m_firstBuffer(MakeZeroedPixelBuffer(PixelCountOf(width, height))),
      // The second buffer is handed to the application too, so it starts zeroed as well.
      m_secondBuffer(MakeZeroedPixelBuffer(PixelCountOf(width, height)))
{
}

CVdImagePixelData::~CVdImagePixelData() = default;
CVdImageTimeData::~CVdImageTimeData() = default;

CVdImageCameraData::CVdImageCameraData(bool withTagArrays)
{
    if (withTagArrays)
    {
        m_tags32.values.assign(kFileCameraTagCapacity, 0u);
        m_tagsDouble.values.assign(kFileCameraTagCapacity, 0.0);
    }
}

CVdImageCameraData::~CVdImageCameraData() = default;

CVdSystemData::CVdSystemData()
{
    const platform::ScreenSize screen = platform::PrimaryScreenSize();
    m_screenWidthPixels = screen.width;
    m_screenHeightPixels = screen.height;
    m_aspectRatio = screen.height != 0 ? static_cast<double>(screen.width) / screen.height : 0.0;
}

CVdSystemData::~CVdSystemData() = default;
CVdImageProcData::~CVdImageProcData() = default;
CVdGazePointData::~CVdGazePointData() = default;

CVdMetaImage::CVdMetaImage(int32_t width, int32_t height, bool withTagArrays)
    : CVdImagePixelData(width, height), CVdImageCameraData(withTagArrays)
{
}

CVdMetaImage::~CVdMetaImage() = default;
} // namespace VDNB2
