#pragma once
// Finding the USB trackers: the cameras behind the tracker's kernel driver, and the trackers that WinUSB
// serves. Every call asks the system afresh and blocks until it has answered; none logs.
#include "platform/Usb.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VDNB2
{
/// The kernel driver's device interface class; the driver offers one interface for all its cameras.
inline constexpr platform::InterfaceClassId kKernelDriverInterfaceClass{
    0xD8802EE3, 0xE6FC, 0x450D, {0xAF, 0x41, 0xC4, 0xBA, 0x88, 0x9A, 0xDD, 0x93}};
/// The interface class of trackers served by WinUSB; each tracker is a device of its own.
inline constexpr platform::InterfaceClassId kWinUsbInterfaceClass{
    0x77CC4177, 0x0542, 0x4EDA, {0xBD, 0x2A, 0x00, 0x19, 0x97, 0xF1, 0x0F, 0x4C}};

/// The kernel driver's request that lists its cameras: no input, one 32-bit camera id per camera.
inline constexpr uint32_t kKernelListCameras = 0x22202C;
/// Room given to the list: at most 32 cameras.
inline constexpr std::size_t kKernelCameraListBytes = 128;

/// The device path of the kernel driver's first interface; nothing when the driver is not there.
std::optional<std::string> GetKernelDriverDevicePath();

/// Asks the driver, on an open control file, for its camera ids in its order; nothing when the request
/// fails. An empty list means the driver answered with no camera.
std::optional<std::vector<uint32_t>> ListKernelDriverCameraIds(const platform::DeviceFile& control);

/// Opens the driver, lists its cameras and closes it again; nothing when the driver is not there, cannot
/// be opened or does not answer.
std::optional<std::vector<uint32_t>> ReadKernelDriverCameraIds();

/// The number of cameras behind the kernel driver: 0 when there is no driver or it does not answer.
uint32_t CountKernelDriverCameras();

/// The number of present WinUSB trackers.
uint32_t CountWinUsbDevices();

/// The device path of WinUSB tracker number `index` (from 0); nothing when there is none.
std::optional<std::string> GetWinUsbDevicePath(uint32_t index);

/// The longest serial number kept: it must fit a 128-byte field with its terminating zero.
inline constexpr std::size_t kMaxSerialNumberLength = 127;

/// The serial number within a device path: the text between its last two "#" (from the start when there
/// is only one, the whole path when there is none), cut to kMaxSerialNumberLength characters. Empty when
/// that text is empty.
std::string SerialNumberFromDevicePath(const std::string& devicePath);

/// The serial number of WinUSB tracker number `index`; nothing when there is no such tracker or its path
/// holds none (then a line saying so goes to the standard output stream).
std::optional<std::string> GetDeviceSerialNumber(uint32_t index);
} // namespace VDNB2
