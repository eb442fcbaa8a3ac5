#pragma once
// The unit of a device's triple buffer: a frame record with a map of named memory blocks.
#include "camera/MetaImage.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace VDNB2
{
struct NamedBlock
{
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
};

/// Named blocks of bytes that travel with a frame. Nothing adds an entry yet; the map exists empty.
class NamedMemory
{
public:
    std::map<std::string, NamedBlock> m_blocks;
};

class ProcThreadOutput : public CVdMetaImage, public NamedMemory
{
public:
    /// A zeroed frame for a sensor of `width` x `height`; tag arrays only for a file camera's frames.
    ProcThreadOutput(int32_t width, int32_t height, bool withTagArrays) : CVdMetaImage(width, height, withTagArrays) {}
    ~ProcThreadOutput() override { m_blocks.clear(); }
};
} // namespace VDNB2
