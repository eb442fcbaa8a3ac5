// Reads any bytes as a ".raw" eye image through the file camera, as a file device reads its image for every frame:
// header, then pixels. A read that succeeds must give exactly the header's size and the pixels that follow it; a
// read that fails writes no pixel past those that the header names.
#include "camera/ProcThreadOutput.h"
#include "camera/PseudoCamera.h"
#include "camera/RawImage.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <unistd.h>

namespace
{
const std::string& ImagePath()
{
    static const std::string path = []
    {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/nb_fuzz_XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        return pattern + "/image.raw";
    }();
    return path;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    {
        std::abort();
    }
}

constexpr uint8_t kUntouched = 0xEE;

/// The camera and a frame of its sensor size, made once: the frame's buffers are large.
struct Reader
{
    Reader()
    {
        if (!camera.Open() || !camera.Start())
        {
            std::abort();
        }
        VDNB2::CameraSettings settings = camera.GetSettings();
        settings.m_DevicePseudoFilePath = ImagePath();
        camera.ApplySettings(settings, frame);
    }
    VDNB2::VDCamera_Pseudo camera{"Pseudo Camera", "1PCSN", "", 0};
    VDNB2::ProcThreadOutput frame{static_cast<int32_t>(VDNB2::VDCamera_Pseudo::kSensorWidth),
                                  static_cast<int32_t>(VDNB2::VDCamera_Pseudo::kSensorHeight), true};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Reader reader;
    WriteBytes(ImagePath(), data, size);
    uint8_t* pixels = reader.frame.m_secondBuffer.get();
    const std::span<const uint8_t> bytes(data, size);
    const auto header = VDNB2::ParseRawHeader(bytes);
    // Only the part of the buffer that this input could fill is marked, so that a run stays quick.
    const size_t marked = size > VDNB2::kRawHeaderSize ? size - VDNB2::kRawHeaderSize : 0;
    std::memset(pixels, kUntouched, marked);

    if (!reader.camera.GrabFrame(reader.frame))
    {
        for (size_t i = 0; i < marked; ++i)
        {
            if (pixels[i] != kUntouched && (!header || i >= header->PixelBytes()))
            {
                std::abort(); // written past what the header names
            }
        }
        return 0;
    }
    if (!header || !VDNB2::IsUsableRawHeader(*header) || header->PixelBytes() > marked ||
        reader.frame.m_width != static_cast<int32_t>(header->width) ||
        reader.frame.m_height != static_cast<int32_t>(header->height) ||
        std::memcmp(pixels, data + VDNB2::kRawHeaderSize, header->PixelBytes()) != 0)
    {
        std::abort();
    }
    return 0;
}
