#include "camera/CameraUserData.h"
#include "camera/Camera.h"
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace VDNB2
{
namespace
{
constexpr std::size_t kLengthSize = 4;
/// The length of the block stored for no text, not counting its length field.
constexpr uint32_t kEmptyBlockLength = 2000;
/// Stored lengths outside 1 to this are no block of ours.
constexpr uint32_t kMaxBlockLength = 9999;
/// No time limit for the camera's read.
constexpr uint32_t kNoReadTimeout = 0xFFFFFFFFU;

constexpr std::string_view kFixedText = "Nimbra2 user data; kept with the tracker it belongs to.";
constexpr std::size_t kTableSize = 1001;

/// A fixed table of bytes, drawn once from a linear congruential sequence.
constexpr std::array<uint8_t, kTableSize> MakeTable()
{
    std::array<uint8_t, kTableSize> table{};
    uint32_t state = 0x2545F491U;
    for (uint8_t& entry : table)
    {
        state = state * 1664525U + 1013904223U;
        entry = static_cast<uint8_t>(state >> 24);
    }
    return table;
}
constexpr std::array<uint8_t, kTableSize> kTable = MakeTable();

/// Where in the table the keystream of `key` starts, so that different keys walk the table differently.
std::size_t TableStart(std::string_view key)
{
    uint32_t hash = 2166136261U;
    for (const char c : key)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
    return hash % kTableSize;
}

void PutLength(std::vector<uint8_t>& block, uint32_t length)
{
    for (std::size_t i = 0; i < kLengthSize; ++i)
        block[i] = static_cast<uint8_t>(length >> (8 * i));
}
} // namespace

bool ScrambleCameraUserData(ScrambleDirection /*direction*/, std::string_view key, std::span<const uint8_t> input,
                            std::span<uint8_t> output)
{
    // The keystream is combined by exclusive or, so encoding and decoding are the same walk.
    if (input.empty() || output.size() < input.size())
        return false;
    const std::size_t start = TableStart(key);
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        uint8_t stream = kTable[(start + i) % kTableSize] ^ static_cast<uint8_t>(kFixedText[i % kFixedText.size()]);
        if (!key.empty())
            stream ^= static_cast<uint8_t>(key[i % key.size()]);
        output[i] = input[i] ^ stream;
    }
    return true;
}

bool WriteCameraUserData(VDCamera& camera, const char* text)
{
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text) + 1) : kEmptyBlockLength;
    std::vector<uint8_t> block(kLengthSize + length, 0);
    PutLength(block, length);
    if (text != nullptr)
        std::memcpy(block.data() + kLengthSize, text, length);
    const std::span<uint8_t> data(block.data() + kLengthSize, length);
    ScrambleCameraUserData(ScrambleDirection::Encode, camera.GetSerialNumber(), data, data);
    return camera.WriteOnCameraData(block.data(), 0, static_cast<uint32_t>(block.size()));
}

bool ReadCameraUserData(VDCamera& camera, std::span<char> buffer)
{
    std::array<uint8_t, kLengthSize> lengthBytes{};
    if (!camera.ReadOnCameraData(lengthBytes.data(), 0, kLengthSize, kNoReadTimeout))
        return false;
    uint32_t length = 0;
    for (std::size_t i = 0; i < kLengthSize; ++i)
        length |= uint32_t{lengthBytes[i]} << (8 * i);
    if (length < 1 || length > kMaxBlockLength)
        return false;
    std::vector<uint8_t> data(length);
    if (!camera.ReadOnCameraData(data.data(), kLengthSize, length, kNoReadTimeout))
        return false;
    ScrambleCameraUserData(ScrambleDirection::Decode, camera.GetSerialNumber(), data, data);
    if (length <= buffer.size())
        std::memcpy(buffer.data(), data.data(), length);
    return true;
}
} // namespace VDNB2
