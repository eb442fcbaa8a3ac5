#pragma once
// Reads 8-bit grey TIFF eye images through libtiff, which is loaded at run time by file name, together with
// the two private tags that carry the image's resolution and a list of values.
#include "platform/Module.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VDNB2
{
/// The TIFF tags that the reader uses.
enum class TiffTag : uint32_t
{
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    TileWidth = 322,
    Resolutions = 65002, ///< doubles: pixels per cm in x and y, then further values
    Values = 65004,      ///< 32-bit values carried into the frame
};

class TiffClass
{
public:
    TiffClass();
    virtual ~TiffClass();
    TiffClass(const TiffClass&) = delete;
    TiffClass& operator=(const TiffClass&) = delete;

    /// The library name that the file camera loads.
    static constexpr const char* kLibraryName = "libtiff.dll";

    /// Loads the library (a bare name is sought beside this library and then in the system's usual places,
    /// never in the current folder) and resolves its entry points. True only when all of them resolve;
    /// otherwise nothing stays loaded.
    bool Load(const std::string& path);
    bool IsLoaded() const { return m_loaded; }
    const std::string& LibraryPath() const { return m_libraryPath; }

    /// Width and height of the image in the file; false (sizes 0) when it cannot be opened or not loaded.
    bool GetImageSize(const std::string& path, uint32_t& width, uint32_t& height) const;
    /// Reads every row of the image into `buffer` (rows of `width` bytes, top to bottom) and keeps the private
    /// tag values of this image. False when not loaded, when the file cannot be opened, when the image is not
    /// 8-bit single-sample strips, when it does not fit the capacity, or when a strip does not decode; the
    /// buffer may then be partly written.
    bool ReadImage(const std::string& path, uint8_t* buffer, uint32_t capacityWidth, uint32_t capacityHeight,
                   uint32_t& width, uint32_t& height);

    /// Values of the private tags of the last image read; empty when it had none.
    const std::vector<uint32_t>& Values() const { return m_values; }
    const std::vector<double>& Resolutions() const { return m_resolutions; }

    struct Api;

private:
    std::vector<uint32_t> m_values;
    std::vector<double> m_resolutions;
    bool m_loaded = false;
    std::string m_libraryPath;
    platform::Module m_module;
    std::unique_ptr<Api> m_api; ///< the entry points, valid while m_module is loaded
};
} // namespace VDNB2
