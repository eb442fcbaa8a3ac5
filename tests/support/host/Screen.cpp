#include "platform/Screen.h"

namespace VDNB2::platform
{
// The host has no screen; frames get the size of an ordinary monitor.
ScreenSize PrimaryScreenSize()
{
    return ScreenSize{1920, 1080};
}
} // namespace VDNB2::platform
