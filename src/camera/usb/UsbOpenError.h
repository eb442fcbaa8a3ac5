#pragma once
// The codes with which opening a USB connection fails. They share the numbering of the library's error
// codes and are logged as numbers; the camera turns a failed open into its own result.
#include "nimbra2.h"

namespace VDNB2::UsbOpenError
{
inline constexpr NBErrorCode WinUsbUnavailable = 2; ///< WinUSB cannot be set up on the device or its OUT pipe
inline constexpr NBErrorCode NotFound = 5;          ///< no device path, or the device cannot be opened
inline constexpr NBErrorCode IndexOutOfRange = 8;   ///< the index is not smaller than the number present
inline constexpr NBErrorCode StartFailed = 10;      ///< the device did not take the start
inline constexpr NBErrorCode NoDevice = 11;         ///< no tracker is present
inline constexpr NBErrorCode CallbackMissing = 12;  ///< a callback is not set
inline constexpr NBErrorCode AlreadyOpen = 14;      ///< the connection is open already
} // namespace VDNB2::UsbOpenError
