#include "camera/RawImage.h"
#include "camera/ByteReader.h"
#include <cmath>

namespace VDNB2
{
std::optional<RawImageHeader> ParseRawHeader(std::span<const uint8_t> bytes)
{
    ByteReader reader(bytes);
    auto width = reader.U32();
    auto height = reader.U32();
    auto resolution = reader.F32();
    auto reserved = reader.U32();
    if (!width || !height || !resolution || !reserved)
        return std::nullopt;
    return RawImageHeader{*width, *height, *resolution, *reserved};
}

bool IsUsableRawHeader(const RawImageHeader& header)
{
    return header.width > 0 && header.height > 0 && std::isfinite(header.pixelsPerCm) && header.pixelsPerCm > 0.0f;
}
} // namespace VDNB2
