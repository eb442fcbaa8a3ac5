#include "camera/TiffDirectory.h"
#include "support/TempFolder.h"
#include "support/images/EyeImages.h"
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(TiffDirectory, HeaderGivesByteOrderKindAndFirstDirectory)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::optional<TiffLayout> layout;
    };
    const Case cases[] = {
        {"little-endian", {'I', 'I', 42, 0, 0x10, 0x20, 0, 0}, TiffLayout{false, false, 0x2010}},
        {"big-endian", {'M', 'M', 0, 42, 0, 0, 0x20, 0x10}, TiffLayout{true, false, 0x2010}},
        {"64-bit",
         {'I', 'I', 43, 0, 8, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 1},
         TiffLayout{false, true, 0x0100000000000010}},
        {"64-bit, wrong offset size", {'I', 'I', 43, 0, 4, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"mixed byte order marks", {'I', 'M', 42, 0, 8, 0, 0, 0}, std::nullopt},
        {"wrong magic number", {'I', 'I', 41, 0, 8, 0, 0, 0}, std::nullopt},
        {"cut short", {'I', 'I', 42, 0, 8}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto layout = ParseTiffHeader(c.bytes);
        ASSERT_EQ(layout.has_value(), c.layout.has_value());
        if (!layout)
            continue;
        EXPECT_EQ(layout->bigEndian, c.layout->bigEndian);
        EXPECT_EQ(layout->bigTiff, c.layout->bigTiff);
        EXPECT_EQ(layout->firstDirectory, c.layout->firstDirectory);
    }
}

TEST(TiffDirectory, BigEndianEntriesAreRead)
{
    const TiffLayout layout{true, false, 8};
    const uint8_t count[] = {0, 2};
    EXPECT_EQ(ParseDirectoryCount(count, layout), 2u);
    const uint8_t entries[] = {0xFD, 0xEA, 0, 12, 0, 0, 0, 3, 0, 0, 0, 0x40, //
                               0xFD, 0xEC, 0, 4,  0, 0, 0, 1, 0, 0, 0, 7,    //
                               0xFF};                                        // a cut-off third entry
    const auto parsed = ParseDirectoryEntries(entries, layout);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].tag, 65002);
    EXPECT_EQ(parsed[0].type, 12);
    EXPECT_EQ(parsed[0].count, 3u);
    EXPECT_EQ(parsed[1].tag, 65004);
    EXPECT_EQ(parsed[1].type, 4);
}

TEST(TiffDirectory, FirstDirectoryOfAFileListsEveryEntry)
{
    test::TempFolder folder;
    const std::string path = folder.File("eye.tif");
    ASSERT_TRUE(test::WriteFileBytes(
        path, test::BuildTiffFile(test::TiffSpec(8, 4).RowsPerStrip(2u).Values(std::vector<uint32_t>{1, 2, 3}))));
    const auto entries = ReadFirstTiffDirectory(path);
    std::vector<uint16_t> tags;
    for (const auto& e : entries)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<uint16_t>{256, 257, 258, 259, 262, 273, 277, 278, 279, 65004}));
    EXPECT_EQ(entries.back().count, 3u);
    EXPECT_EQ(entries.back().type, 4);

    EXPECT_TRUE(ReadFirstTiffDirectory(folder.File("missing.tif")).empty());
    const std::string cut = folder.File("cut.tif");
    ASSERT_TRUE(test::WriteFileBytes(cut, {'I', 'I', 42, 0, 0xF0, 0, 0, 0}));
    EXPECT_TRUE(ReadFirstTiffDirectory(cut).empty());
}
} // namespace
} // namespace VDNB2
