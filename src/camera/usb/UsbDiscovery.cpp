#include "camera/usb/UsbDiscovery.h"
#include <cstdio>
#include <cstring>

namespace VDNB2
{
std::optional<std::string> GetKernelDriverDevicePath()
{
    return platform::GetDeviceInterfacePath(kKernelDriverInterfaceClass, 0);
}

std::optional<std::vector<uint32_t>> ListKernelDriverCameraIds(const platform::DeviceFile& control)
{
    uint8_t answer[kKernelCameraListBytes] = {};
    const auto result = control.IoControl(kKernelListCameras, {}, answer);
    if (!result.succeeded)
        return std::nullopt;
    std::vector<uint32_t> ids(result.bytesReturned / sizeof(uint32_t));
    for (std::size_t i = 0; i < ids.size(); ++i)
        std::memcpy(&ids[i], answer + i * sizeof(uint32_t), sizeof(uint32_t));
    return ids;
}

std::optional<std::vector<uint32_t>> ReadKernelDriverCameraIds()
{
    const auto path = GetKernelDriverDevicePath();
    if (!path)
        return std::nullopt;
    const auto control = platform::DeviceFile::Open(*path, platform::DeviceFileMode::Synchronous);
    if (!control.IsOpen())
        return std::nullopt;
    return ListKernelDriverCameraIds(control);
}

uint32_t CountKernelDriverCameras()
{
    const auto ids = ReadKernelDriverCameraIds();
    return ids ? static_cast<uint32_t>(ids->size()) : 0;
}

uint32_t CountWinUsbDevices()
{
    return platform::CountPresentDevices(kWinUsbInterfaceClass);
}

std::optional<std::string> GetWinUsbDevicePath(uint32_t index)
{
    return platform::GetDeviceInterfacePath(kWinUsbInterfaceClass, index);
}

std::string SerialNumberFromDevicePath(const std::string& devicePath)
{
    const std::size_t last = devicePath.rfind('#');
    std::size_t begin = 0;
    std::size_t end = devicePath.size();
    if (last != std::string::npos)
    {
        end = last;
        const std::size_t before = last == 0 ? std::string::npos : devicePath.rfind('#', last - 1);
        if (before != std::string::npos)
            begin = before + 1;
    }
    return devicePath.substr(begin, std::min(end - begin, kMaxSerialNumberLength));
}

std::optional<std::string> GetDeviceSerialNumber(uint32_t index)
{
    const auto path = GetWinUsbDevicePath(index);
    if (!path)
        return std::nullopt;
    std::string serial = SerialNumberFromDevicePath(*path);
    if (serial.empty())
    {
        // The tracker's own tools read this line; it goes to the console, not to the log.
        std::fputs("GetDeviceSerialNumber Error: Unable to find the serial number in the Device Path\n", stdout);
        return std::nullopt;
    }
    return serial;
}
} // namespace VDNB2
