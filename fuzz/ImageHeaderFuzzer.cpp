// The parsers of eye image files: the .raw header and the TIFF header and directory entries.
#include "camera/RawImage.h"
#include "camera/TiffDirectory.h"
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    if (const auto header = VDNB2::ParseRawHeader(bytes))
        (void)VDNB2::IsUsableRawHeader(*header);
    if (const auto layout = VDNB2::ParseTiffHeader(bytes))
    {
        const auto rest =
            bytes.subspan(bytes.size() < VDNB2::kTiffHeaderMaxSize ? bytes.size() : VDNB2::kTiffHeaderMaxSize);
        (void)VDNB2::ParseDirectoryCount(rest, *layout);
        (void)VDNB2::ParseDirectoryEntries(rest, *layout);
    }
    return 0;
}
