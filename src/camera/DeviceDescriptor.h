#pragma once
// The description of one device that a camera kind's enumeration produces and the registry keeps.
#include <cstddef>
#include <cstdint>

namespace VDNB2
{
inline constexpr std::size_t kDescriptorTextSize = 128;

struct DeviceDescriptor
{
    char serialNumber[kDescriptorTextSize] = {}; ///< zero-terminated
    char deviceName[kDescriptorTextSize] = {};   ///< zero-terminated
    char modelText[kDescriptorTextSize] = {};    ///< zero-terminated: the enumerating camera's model name
    uint32_t sensorWidth = 0;                    ///< pixels
    uint32_t sensorHeight = 0;                   ///< pixels
    uint32_t cameraState = 0;                    ///< state of the device's camera; 0 when it has none yet
};
static_assert(sizeof(DeviceDescriptor) == 396);
static_assert(offsetof(DeviceDescriptor, deviceName) == 128);
static_assert(offsetof(DeviceDescriptor, modelText) == 256);
static_assert(offsetof(DeviceDescriptor, sensorWidth) == 384);
static_assert(offsetof(DeviceDescriptor, sensorHeight) == 388);
static_assert(offsetof(DeviceDescriptor, cameraState) == 392);

/// Copies `text` into a descriptor field, cut to 127 characters and always terminated; null gives "".
void CopyDescriptorText(char (&field)[kDescriptorTextSize], const char* text);
} // namespace VDNB2
