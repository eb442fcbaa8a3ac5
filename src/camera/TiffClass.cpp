#include "camera/TiffClass.h"
#include "camera/TiffDirectory.h"
#include <algorithm>
#include <cstdio>

namespace VDNB2
{
namespace
{
struct TiffFile; // libtiff's opaque handle

using TiffOpenFn = TiffFile* (*)(const char* path, const char* mode);
using TiffCloseFn = void (*)(TiffFile* file);
using TiffGetFieldFn = int (*)(TiffFile* file, uint32_t tag, ...);
using TiffSetFieldFn = int (*)(TiffFile* file, uint32_t tag, ...);
using TiffReadEncodedStripFn = int64_t (*)(TiffFile* file, uint32_t strip, void* buffer, int64_t size);
using TiffWriteEncodedStripFn = int64_t (*)(TiffFile* file, uint32_t strip, void* buffer, int64_t size);
using TiffWriteScanlineFn = int (*)(TiffFile* file, void* buffer, uint32_t row, uint16_t sample);

constexpr const char* kFallbackLibraryPath = ".\\libtiff.dll";
constexpr uint16_t kRequiredBitsPerSample = 8;

uint32_t TagNumber(TiffTag tag)
{
    return static_cast<uint32_t>(tag);
}

template <class Fn> bool Resolve(const platform::Module& module, const char* name, Fn& entry)
{
    entry = reinterpret_cast<Fn>(module.Find(name));
    return entry != nullptr;
}
} // namespace

struct TiffClass::Api
{
    TiffOpenFn open = nullptr;
    TiffWriteEncodedStripFn writeEncodedStrip = nullptr;
    TiffWriteScanlineFn writeScanline = nullptr;
    TiffSetFieldFn setField = nullptr;
    TiffGetFieldFn getField = nullptr;
    TiffReadEncodedStripFn readEncodedStrip = nullptr;
    TiffCloseFn close = nullptr;
};

namespace
{
/// An open TIFF file, closed with the object.
class OpenTiff
{
public:
    OpenTiff(const TiffClass::Api& api, const std::string& path) : m_api(api), m_file(api.open(path.c_str(), "r"))
    {
        if (m_file == nullptr)
            std::fputs("Can't open TIFF file\n", stdout);
    }
    ~OpenTiff()
    {
        if (m_file != nullptr)
            m_api.close(m_file);
    }
    OpenTiff(const OpenTiff&) = delete;
    OpenTiff& operator=(const OpenTiff&) = delete;

    bool IsOpen() const { return m_file != nullptr; }

    template <class T> bool Get(TiffTag tag, T& value) const
    {
        return m_api.getField(m_file, TagNumber(tag), &value) == 1;
    }

    /// A private tag's values; empty when the file lacks the tag, or when the file's directory gives it another
    /// field type or count (libtiff hands out a tag it does not know in the type that the file states).
    template <class T>
    std::vector<T> GetList(TiffTag tag, TiffFieldType type, const std::vector<TiffDirectoryEntry>& directory) const
    {
        const auto entry = std::find_if(directory.begin(), directory.end(),
                                        [&](const TiffDirectoryEntry& e) { return e.tag == TagNumber(tag); });
        if (entry == directory.end() || entry->type != static_cast<uint16_t>(type))
            return {};
        uint32_t count = 0;
        const void* data = nullptr;
        if (m_api.getField(m_file, TagNumber(tag), &count, &data) != 1 || count == 0 || data == nullptr ||
            count != entry->count)
            return {};
        const T* values = static_cast<const T*>(data);
        return std::vector<T>(values, values + count);
    }

    bool ReadStrip(uint32_t strip, uint8_t* destination, int64_t size) const
    {
        return m_api.readEncodedStrip(m_file, strip, destination, size) == size;
    }

private:
    const TiffClass::Api& m_api;
    TiffFile* m_file;
};
} // namespace

TiffClass::TiffClass() : m_libraryPath("..\\libtiff\\libtiff.dll") {}

TiffClass::~TiffClass() = default;

bool TiffClass::Load(const std::string& path)
{
    m_loaded = false;
    m_api.reset();
    m_module = platform::Module();
    m_libraryPath = path;
    if (!path.empty())
    {
        platform::Module module = platform::Module::Load(path);
        auto api = std::make_unique<Api>();
        if (module.IsLoaded() && Resolve(module, "TIFFOpen", api->open) &&
            Resolve(module, "TIFFWriteEncodedStrip", api->writeEncodedStrip) &&
            Resolve(module, "TIFFWriteScanline", api->writeScanline) &&
            Resolve(module, "TIFFSetField", api->setField) && Resolve(module, "TIFFGetField", api->getField) &&
            Resolve(module, "TIFFReadEncodedStrip", api->readEncodedStrip) && Resolve(module, "TIFFClose", api->close))
        {
            m_module = std::move(module);
            m_api = std::move(api);
            m_loaded = true;
            return true;
        }
    }
    m_libraryPath = kFallbackLibraryPath;
    return false;
}

bool TiffClass::GetImageSize(const std::string& path, uint32_t& width, uint32_t& height) const
{
    if (!m_loaded)
        return false;
    OpenTiff file(*m_api, path);
    if (!file.IsOpen())
    {
        width = 0;
        height = 0;
        return false;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    if (!file.Get(TiffTag::ImageWidth, w) || !file.Get(TiffTag::ImageLength, h))
        return false;
    width = w;
    height = h;
    return true;
}

bool TiffClass::ReadImage(const std::string& path, uint8_t* buffer, uint32_t capacityWidth, uint32_t capacityHeight,
                          uint32_t& width, uint32_t& height)
{
    if (!m_loaded)
        return false;
    // The tag values are always those of the image just read, or none.
    m_values.clear();
    m_resolutions.clear();
    OpenTiff file(*m_api, path);
    if (!file.IsOpen())
    {
        width = 0;
        height = 0;
        return false;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    if (!file.Get(TiffTag::ImageWidth, w) || !file.Get(TiffTag::ImageLength, h))
        return false;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 1; // absent means one sample
    uint32_t tileWidth = 0;
    file.Get(TiffTag::SamplesPerPixel, samplesPerPixel);
    if (!file.Get(TiffTag::BitsPerSample, bitsPerSample) || bitsPerSample != kRequiredBitsPerSample ||
        samplesPerPixel != 1 || file.Get(TiffTag::TileWidth, tileWidth))
        return false;
    // Without the tag, or with one above the height (2^32 - 1 among them), the image is a single strip.
    uint32_t rowsPerStrip = h;
    if (file.Get(TiffTag::RowsPerStrip, rowsPerStrip) && (rowsPerStrip == 0 || rowsPerStrip > h))
        rowsPerStrip = h;
    const std::vector<TiffDirectoryEntry> directory = ReadFirstTiffDirectory(path);
    m_resolutions = file.GetList<double>(TiffTag::Resolutions, TiffFieldType::Double, directory);
    m_values = file.GetList<uint32_t>(TiffTag::Values, TiffFieldType::Long, directory);
    width = w;
    height = h;
    if (w == 0 || h == 0 || w > capacityWidth || h > capacityHeight || buffer == nullptr)
        return false;

    for (uint32_t row = 0, strip = 0; row < h; row += rowsPerStrip, ++strip)
    {
        const uint32_t rows = std::min(rowsPerStrip, h - row);
        const int64_t stripBytes = int64_t{rows} * w;
        if (!file.ReadStrip(strip, buffer + static_cast<std::size_t>(row) * w, stripBytes))
            return false;
    }
    return true;
}
} // namespace VDNB2
