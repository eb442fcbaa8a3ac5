// The libtiff.dll that the Windows build runs under Wine: its entry points reach the system's libtiff with
// their arguments intact, for the hand-made files that the camera tests read.
#include "support/TempFolder.h"
#include "support/images/EyeImages.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
constexpr uint32_t kImageWidth = 256;
constexpr uint32_t kImageLength = 257;
constexpr uint32_t kBitsPerSample = 258;
constexpr uint32_t kPhotometric = 262;
constexpr uint32_t kSamplesPerPixel = 277;
constexpr uint32_t kRowsPerStrip = 278;
constexpr uint32_t kXResolution = 282;
constexpr uint32_t kResolutionTag = 65002;
constexpr uint32_t kValuesTag = 65004;

class LibTiff
{
public:
    LibTiff() : m_module(LoadLibraryA("libtiff.dll"))
    {
        open = Find<OpenFunction>("TIFFOpen");
        close = Find<CloseFunction>("TIFFClose");
        getField = Find<FieldFunction>("TIFFGetField");
        setField = Find<FieldFunction>("TIFFSetField");
        readStrip = Find<StripFunction>("TIFFReadEncodedStrip");
        writeStrip = Find<StripFunction>("TIFFWriteEncodedStrip");
        writeScanline = Find<ScanlineFunction>("TIFFWriteScanline");
    }
    ~LibTiff()
    {
        if (m_module != nullptr)
        {
            FreeLibrary(m_module);
        }
    }
    LibTiff(const LibTiff&) = delete;
    LibTiff& operator=(const LibTiff&) = delete;

    bool IsComplete() const
    {
        return open && close && getField && setField && readStrip && writeStrip && writeScanline;
    }

    using OpenFunction = void*(__cdecl*)(const char*, const char*);
    using CloseFunction = void(__cdecl*)(void*);
    using FieldFunction = int(__cdecl*)(void*, uint32_t, ...);
    using StripFunction = int64_t(__cdecl*)(void*, uint32_t, void*, int64_t);
    using ScanlineFunction = int(__cdecl*)(void*, void*, uint32_t, uint16_t);
    OpenFunction open = nullptr;
    CloseFunction close = nullptr;
    FieldFunction getField = nullptr;
    FieldFunction setField = nullptr;
    StripFunction readStrip = nullptr;
    StripFunction writeStrip = nullptr;
    ScanlineFunction writeScanline = nullptr;

private:
    template <typename Function> Function Find(const char* name)
    {
        return m_module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module, name)))
                                   : nullptr;
    }
    HMODULE m_module;
};
} // namespace

TEST(LibTiffShimTest, ReadsTagsListsAndStripsOfAHandMadeFile)
{
    LibTiff tiff;
    ASSERT_TRUE(tiff.IsComplete());
    TempFolder folder;
    TiffSpec image(5, 3);
    image.RowsPerStrip(2u).Resolutions(std::vector<double>{80.5, 81.25, 1.0}).Values({7, 0xFFFFFFFFu});
    for (uint8_t i = 0; i < 15; ++i)
    {
        image.pixels.push_back(static_cast<uint8_t>(i * 10));
    }
    ASSERT_TRUE(WriteFileBytes(folder.File("eye image.tif"), BuildTiffFile(image)));

    void* file = tiff.open(folder.File("eye image.tif").c_str(), "r");
    ASSERT_NE(file, nullptr);
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    EXPECT_EQ(tiff.getField(file, kImageWidth, &width), 1);
    EXPECT_EQ(tiff.getField(file, kImageLength, &height), 1);
    EXPECT_EQ(tiff.getField(file, kRowsPerStrip, &rowsPerStrip), 1);
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(height, 3u);
    EXPECT_EQ(rowsPerStrip, 2u);

    uint32_t doubleCount = 0, valueCount = 0;
    double* doubles = nullptr;
    uint32_t* values = nullptr;
    ASSERT_EQ(tiff.getField(file, kResolutionTag, &doubleCount, &doubles), 1);
    ASSERT_EQ(doubleCount, 3u);
    EXPECT_EQ(doubles[0], 80.5);
    EXPECT_EQ(doubles[1], 81.25);
    ASSERT_EQ(tiff.getField(file, kValuesTag, &valueCount, &values), 1);
    ASSERT_EQ(valueCount, 2u);
    EXPECT_EQ(values[1], 0xFFFFFFFFu);

    uint8_t pixels[15] = {};
    EXPECT_EQ(tiff.readStrip(file, 0, pixels, 10), 10);
    EXPECT_EQ(tiff.readStrip(file, 1, pixels + 10, 5), 5);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 15), image.pixels);
    EXPECT_EQ(tiff.readStrip(file, 2, pixels, 5), -1);
    tiff.close(file);
}

TEST(LibTiffShimTest, WritesWhatItReadsBackWithIntegerAndFloatingPointFields)
{
    LibTiff tiff;
    ASSERT_TRUE(tiff.IsComplete());
    TempFolder folder;
    const std::string path = folder.File("written.tif");
    void* file = tiff.open(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(tiff.setField(file, kImageWidth, 4), 1);
    EXPECT_EQ(tiff.setField(file, kImageLength, 2), 1);
    EXPECT_EQ(tiff.setField(file, kBitsPerSample, 8), 1);
    EXPECT_EQ(tiff.setField(file, kSamplesPerPixel, 1), 1);
    EXPECT_EQ(tiff.setField(file, kPhotometric, 1), 1);
    EXPECT_EQ(tiff.setField(file, kRowsPerStrip, 1), 1);
    EXPECT_EQ(tiff.setField(file, kXResolution, 72.5), 1);
    uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(tiff.writeStrip(file, 0, rows, 4), 4);
    EXPECT_EQ(tiff.writeScanline(file, rows + 4, 1, 0), 1);
    tiff.close(file);

    file = tiff.open(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    float xResolution = 0;
    EXPECT_EQ(tiff.getField(file, kXResolution, &xResolution), 1);
    EXPECT_EQ(xResolution, 72.5f);
    uint8_t read[8] = {};
    EXPECT_EQ(tiff.readStrip(file, 0, read, 4), 4);
    EXPECT_EQ(tiff.readStrip(file, 1, read + 4, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 8), std::vector<uint8_t>(rows, rows + 8));
    tiff.close(file);
}

TEST(LibTiffShimTest, MissingFileAndNullArgumentsFailCleanly)
{
    LibTiff tiff;
    ASSERT_TRUE(tiff.IsComplete());
    TempFolder folder;
    EXPECT_EQ(tiff.open(folder.File("absent.tif").c_str(), "r"), nullptr);
    EXPECT_EQ(tiff.open(nullptr, "r"), nullptr);
    uint32_t width = 0;
    EXPECT_EQ(tiff.getField(nullptr, kImageWidth, &width), 0);
    EXPECT_EQ(tiff.setField(nullptr, kImageWidth, 1), 0);
    EXPECT_EQ(tiff.readStrip(nullptr, 0, &width, 4), -1);
    tiff.close(nullptr);
}
} // namespace VDNB2::test
