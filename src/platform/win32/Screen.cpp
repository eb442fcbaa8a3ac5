#include "platform/Screen.h"
#include <windows.h>

namespace VDNB2::platform
{
ScreenSize PrimaryScreenSize()
{
    return ScreenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}
} // namespace VDNB2::platform
