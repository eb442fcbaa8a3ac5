#pragma once
// What a wait of the system for one object means to the platform layer.
#include "platform/Wait.h"
#include <windows.h>

namespace VDNB2::platform::win32
{
inline WaitResult WaitResultOf(DWORD result)
{
    switch (result)
    {
    case WAIT_OBJECT_0:
        return WaitResult::Signaled;
    case WAIT_TIMEOUT:
        return WaitResult::Timeout;
    case WAIT_ABANDONED:
        return WaitResult::Abandoned;
    default:
        return WaitResult::Failed;
    }
}
} // namespace VDNB2::platform::win32
