#pragma once
// The user-data area of a camera's memory: one block of a 32-bit length and that many bytes, scrambled with the
// camera's serial number so that the bytes stored on one tracker read back as text only through this library.
#include <cstdint>
#include <span>
#include <string_view>

namespace VDNB2
{
class VDCamera;

enum class ScrambleDirection
{
    Encode,
    Decode,
};

/// Writes `input` transformed with a keystream made from `key` into `output`; the two may be the same bytes.
/// Decoding with the same key undoes encoding. False, and nothing written, when `input` is empty or `output` is
/// smaller than `input`.
bool ScrambleCameraUserData(ScrambleDirection direction, std::string_view key, std::span<const uint8_t> input,
                            std::span<uint8_t> output);

/// Stores `text` (null: a block of 2,000 zero bytes) as the camera's user-data block, scrambled with its serial
/// number. The camera's own result.
bool WriteCameraUserData(VDCamera& camera, const char* text);

/// Reads the camera's user-data block and copies it, unscrambled, into `buffer` when it fits (a block that does
/// not fit is not copied, and the result is still true). False when the camera refuses a read or the stored
/// length is not 1 to 9,999.
bool ReadCameraUserData(VDCamera& camera, std::span<char> buffer);
} // namespace VDNB2
