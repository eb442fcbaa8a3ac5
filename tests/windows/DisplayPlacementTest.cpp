/*
 * Checks the stored form of a window placement and display scale, first in memory and then through
 * real files. StoredFile builds the expected bytes without calling the encoder, so a mistake that
 * EncodePlacementFile and DecodePlacementFile share cannot hide in a round trip. Later tests cut,
 * extend or damage those bytes and look at the placement and the scale separately, since a
 * placement can be read without a scale.
 */
#include "windows/DisplayPlacement.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace VDNB2
{
namespace
{
// No byte of these values is 0x0A, so the record is stored without growth; a test that needs a
// line feed puts one into its own copy.
WindowPlacementRecord SomePlacement()
{
    return {44, 0, 1, -1, -1, -8, -31, 120, 90, 760, 570};
}

/// The bytes as the system's text stream would store them, built here byte by byte.
std::vector<uint8_t> Stored(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words)
        for (int i = 0; i < 4; ++i)
        {
            // Lowest byte first: 0x0A0A gives 0A 0A 00 00, which is stored as 0D 0A 0D 0A 00 00.
            const auto byte = static_cast<uint8_t>(word >> (8 * i));
            if (byte == 0x0A)
                bytes.push_back(0x0D);
            bytes.push_back(byte);
        }
    return bytes;
}

std::vector<uint8_t> StoredFile(const WindowPlacementRecord& p, uint32_t scaleBits)
{
    // Eleven placement words and one for the scale make 48 bytes before line feeds are expanded.
    // The casts keep the bits of negative values: -8 becomes F8 FF FF FF.
    return Stored({p.length, p.flags, p.showCommand, static_cast<uint32_t>(p.minimizedX),
                   static_cast<uint32_t>(p.minimizedY), static_cast<uint32_t>(p.maximizedX),
                   static_cast<uint32_t>(p.maximizedY), static_cast<uint32_t>(p.normalLeft),
                   static_cast<uint32_t>(p.normalTop), static_cast<uint32_t>(p.normalRight),
                   static_cast<uint32_t>(p.normalBottom), scaleBits});
}

TEST(DisplayPlacement, IsStoredAsATextStreamStoresTheRecordAndScale)
{
    const std::vector<uint8_t> plain = EncodePlacementFile(SomePlacement(), 2.0f);
    EXPECT_EQ(plain.size(), kPlacementFileSize);
    EXPECT_EQ(plain, StoredFile(SomePlacement(), std::bit_cast<uint32_t>(2.0f)));

    // A window at x = 10 and 0x0A in its right edge: each line feed is stored after a carriage return.
    WindowPlacementRecord newlines = SomePlacement();
    newlines.normalLeft = 10;
    newlines.normalRight = 0x0A0A;
    const std::vector<uint8_t> translated = EncodePlacementFile(newlines, 1.0f);
    // One added byte for the 10 in the left edge and two for the 0x0A0A in the right.
    EXPECT_EQ(translated.size(), kPlacementFileSize + 3);
    EXPECT_EQ(translated, StoredFile(newlines, std::bit_cast<uint32_t>(1.0f)));
}

TEST(DisplayPlacement, ReadsBackEveryValueItStores)
{
    struct Case
    {
        const char* name;
        int32_t left;
        int32_t top;
        float scale;
    };
    // 0x0A0D is stored as 0D 0D 0A 00 00, and only the carriage return right before the line feed
    // may be dropped on reading. In the last case the top edge ends in 0D and the next byte is F8,
    // from 760, so that 0D must stay. A scale of 0 counts as a stored value, not as none.
    const Case cases[] = {
        {"plain", 120, 90, 2.0f},
        {"line feeds", 10, 0x0A0A, 0.0f},
        // A text stream would end the read at 0x1A, losing the rest of the placement and the scale.
        {"end-of-file byte", 26, 0x1A1A, 3.0f},
        {"carriage return before a line feed", 0x0A0D, 0x0D0D, 9.0f},
        {"carriage returns alone", 0x0D, 0x0D000D0D, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WindowPlacementRecord placement = SomePlacement();
        placement.normalLeft = c.left;
        placement.normalTop = c.top;
        const StoredPlacement read = DecodePlacementFile(EncodePlacementFile(placement, c.scale));
        ASSERT_TRUE(read.placement.has_value());
        EXPECT_EQ(*read.placement, placement);
        ASSERT_TRUE(read.displayScale.has_value());
        EXPECT_EQ(*read.displayScale, c.scale);
    }
}

TEST(DisplayPlacement, TakesWhatAShortOrDamagedFileHolds)
{
    // With no line feed in it, this file has its fields at fixed offsets, so a cut at
    // kPlacementRecordSize falls exactly between placement and scale.
    const std::vector<uint8_t> whole = StoredFile(SomePlacement(), std::bit_cast<uint32_t>(4.0f));

    const std::vector<uint8_t> placementOnly(whole.begin(), whole.begin() + kPlacementRecordSize);
    StoredPlacement read = DecodePlacementFile(placementOnly);
    EXPECT_EQ(read.placement, SomePlacement());
    EXPECT_FALSE(read.displayScale.has_value()) << "a file of the placement alone keeps the scale";

    const std::vector<uint8_t> partScale(whole.begin(), whole.end() - 1);
    read = DecodePlacementFile(partScale);
    EXPECT_EQ(read.placement, SomePlacement());
    EXPECT_FALSE(read.displayScale.has_value());

    // One byte short of the record: the placement is refused whole, not filled in part.
    const std::vector<uint8_t> partPlacement(whole.begin(), whole.begin() + kPlacementRecordSize - 1);
    read = DecodePlacementFile(partPlacement);
    EXPECT_FALSE(read.placement.has_value());
    EXPECT_FALSE(read.displayScale.has_value());
    EXPECT_FALSE(DecodePlacementFile({}).placement.has_value());

    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), {1, 2, 3, 0x0D, 0x0A});
    read = DecodePlacementFile(longer);
    EXPECT_EQ(read.placement, SomePlacement());
    EXPECT_EQ(read.displayScale, 4.0f);

    for (const float notANumber : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()})
    {
        read = DecodePlacementFile(StoredFile(SomePlacement(), std::bit_cast<uint32_t>(notANumber)));
        EXPECT_EQ(read.placement, SomePlacement());
        EXPECT_FALSE(read.displayScale.has_value()) << "a stored scale that is no finite number is ignored";
    }
}

TEST(DisplayPlacement, FilesKeepThePlacementAndTheScale)
{
    const test::TempFolder folder;
    const std::string path = folder.File("DEV-1.data");
    WindowPlacementRecord placement = SomePlacement();
    placement.normalLeft = 26;
    placement.normalTop = 10;
    ASSERT_TRUE(WritePlacementFile(path, placement, 2.0f));
    // Only the 10 in the top edge adds a byte; the 26, 0x1A, is stored as it is.
    EXPECT_EQ(test::ReadFileBytes(path)->size(), kPlacementFileSize + 1);
    const auto read = ReadPlacementFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->placement, placement);
    EXPECT_EQ(read->displayScale, 2.0f);

    // An absent file gives no result at all, unlike the damaged one below, whose result lacks a
    // placement.
    EXPECT_FALSE(ReadPlacementFile(folder.File("absent.data")).has_value());
    ASSERT_TRUE(test::WriteFileBytes(path, "\x1a"));
    const auto damaged = ReadPlacementFile(path);
    ASSERT_TRUE(damaged.has_value()) << "a file that opens counts as read, whatever it holds";
    EXPECT_FALSE(damaged->placement.has_value());
    EXPECT_FALSE(WritePlacementFile(folder.File("no-such-folder\\x.data"), placement, 1.0f));
}
} // namespace
} // namespace VDNB2
