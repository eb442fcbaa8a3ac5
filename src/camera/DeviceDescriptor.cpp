#include "camera/DeviceDescriptor.h"
#include <cstring>

namespace VDNB2
{
void CopyDescriptorText(char (&field)[kDescriptorTextSize], const char* text)
{
    std::memset(field, 0, sizeof(field));
    if (text != nullptr)
        std::strncpy(field, text, kDescriptorTextSize - 1);
}
} // namespace VDNB2
