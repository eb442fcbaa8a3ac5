/*
 * Converts between a window placement with its display scale and the bytes of a placement file,
 * and moves those bytes to and from disk. Writing encodes everything in memory first, doing the
 * newline translation by hand, then puts it out in one call. Reading takes a bounded number of
 * bytes, undoes the translation and only then parses fields, so field offsets hold whatever values
 * were stored. A file that opens but is too short gives an empty result, not a failure.
 */
#include "windows/DisplayPlacement.h"
#include "camera/ByteReader.h"
#include "platform/Files.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

namespace VDNB2
{
namespace
{
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
/// Enough stored bytes for a whole file even when every byte was a line feed stored as two.
constexpr std::size_t kMaxStoredSize = 2 * kPlacementFileSize;

void AppendStored(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first. For example, 0x00000A2C is stored as 2C 0D 0A 00 00, five bytes for a
    // four-byte field.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto byte = static_cast<uint8_t>(value >> shift);
        if (byte == kLineFeed)
            out.push_back(kCarriageReturn);
        out.push_back(byte);
    }
}

/// The bytes as a text stream reads them back: a carriage return followed by a line feed becomes the line feed.
std::vector<uint8_t> UndoNewlineTranslation(std::span<const uint8_t> stored)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
    {
        // Only the 0x0D directly before a 0x0A goes. Data bytes 0D 0A are stored as 0D 0D 0A and
        // come back as 0D 0A; a 0x0D elsewhere, or as the last byte, is kept.
        if (stored[i] == kCarriageReturn && i + 1 < stored.size() && stored[i + 1] == kLineFeed)
            continue;
        bytes.push_back(stored[i]);
    }
    return bytes;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

std::vector<uint8_t> EncodePlacementFile(const WindowPlacementRecord& placement, float displayScale)
{
    std::vector<uint8_t> out;
    for (const uint32_t field :
         {placement.length, placement.flags, placement.showCommand, static_cast<uint32_t>(placement.minimizedX),
          static_cast<uint32_t>(placement.minimizedY), static_cast<uint32_t>(placement.maximizedX),
          static_cast<uint32_t>(placement.maximizedY), static_cast<uint32_t>(placement.normalLeft),
          static_cast<uint32_t>(placement.normalTop), static_cast<uint32_t>(placement.normalRight),
          static_cast<uint32_t>(placement.normalBottom)})
        AppendStored(out, field);
    AppendStored(out, std::bit_cast<uint32_t>(displayScale));
    return out;
}

StoredPlacement DecodePlacementFile(std::span<const uint8_t> fileBytes)
{
    const std::vector<uint8_t> bytes = UndoNewlineTranslation(fileBytes);
    ByteReader reader(bytes);
    StoredPlacement stored;
    // This check is what allows the reads below to be dereferenced untested: the eleven fields
    // take 44 bytes.
    if (reader.Remaining() < kPlacementRecordSize)
        return stored;
    WindowPlacementRecord placement;
    placement.length = *reader.U32();
    placement.flags = *reader.U32();
    placement.showCommand = *reader.U32();
    for (int32_t* field :
         {&placement.minimizedX, &placement.minimizedY, &placement.maximizedX, &placement.maximizedY,
          &placement.normalLeft, &placement.normalTop, &placement.normalRight, &placement.normalBottom})
        *field = *reader.I32();
    stored.placement = placement;
    if (const auto scale = reader.F32(); scale && std::isfinite(*scale))
        stored.displayScale = *scale;
    return stored;
}

bool WritePlacementFile(const std::string& path, const WindowPlacementRecord& placement, float displayScale)
{
    // Binary mode, since the bytes are translated already; a text stream on Windows would put a
    // second 0x0D before each 0x0A.
    const OwnedFile file(platform::OpenStream(path, "wb"));
    if (!file)
        return false;
    const std::vector<uint8_t> bytes = EncodePlacementFile(placement, displayScale);
    // The flush makes buffered bytes reach the system while an error can still be reported; the
    // closer drops the result of fclose.
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && std::fflush(file.get()) == 0;
}

std::optional<StoredPlacement> ReadPlacementFile(const std::string& path)
{
    const OwnedFile file(platform::OpenStream(path, "rb"));
    if (!file)
        return std::nullopt;
    // 2 * 48 + 1 = 97 bytes. A longer file is cut there, which loses nothing, as the decoder needs
    // 96 at most.
    uint8_t stored[kMaxStoredSize + 1];
    const std::size_t count = std::fread(stored, 1, sizeof stored, file.get());
    return DecodePlacementFile(std::span(stored, count));
}
} // namespace VDNB2
