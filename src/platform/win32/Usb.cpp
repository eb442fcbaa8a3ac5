#include "platform/Usb.h"
#include "OwnedHandle.h"
#include <algorithm>
#include <cstring>
#include <utility>
// After <windows.h> (from OwnedHandle.h), which these need; the adapter records need the socket types.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <setupapi.h>
#include <winusb.h>

namespace VDNB2::platform
{
namespace
{
GUID ToGuid(const InterfaceClassId& id)
{
    GUID guid{};
    guid.Data1 = id.data1;
    guid.Data2 = id.data2;
    guid.Data3 = id.data3;
    std::copy(id.data4.begin(), id.data4.end(), guid.Data4);
    return guid;
}

// The present devices with an interface of one class; destroyed with the object.
class DeviceInfoSet
{
public:
    explicit DeviceInfoSet(const InterfaceClassId& interfaceClass) : m_class(ToGuid(interfaceClass))
    {
        m_set = SetupDiGetClassDevsA(&m_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }
    ~DeviceInfoSet()
    {
        if (IsValid())
            SetupDiDestroyDeviceInfoList(m_set);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool IsValid() const { return m_set != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return m_set; }
    const GUID& Class() const { return m_class; }

private:
    GUID m_class;
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
};
} // namespace

uint32_t CountPresentDevices(const InterfaceClassId& interfaceClass)
{
    const DeviceInfoSet set(interfaceClass);
    if (!set.IsValid())
        return 0;
    uint32_t count = 0;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    while (SetupDiEnumDeviceInfo(set.Get(), count, &info))
        ++count;
    return count;
}

std::optional<std::string> GetDeviceInterfacePath(const InterfaceClassId& interfaceClass, uint32_t index)
{
    const DeviceInfoSet set(interfaceClass);
    if (!set.IsValid())
        return std::nullopt;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &set.Class(), index, &interfaceData))
        return std::nullopt;
    DWORD needed = 0;
    if (SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, nullptr, 0, &needed, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return std::nullopt;
    // The detail record is a size field followed by the path; the buffer is aligned for the size field.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, detail, needed, nullptr, nullptr))
        return std::nullopt;
    const std::size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const std::size_t room = needed - pathOffset;
    return std::string(detail->DevicePath, strnlen(detail->DevicePath, room));
}

struct DeviceFile::Impl
{
    win32::OwnedHandle handle;
};

DeviceFile::DeviceFile() = default;
DeviceFile::DeviceFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DeviceFile::~DeviceFile() = default;
DeviceFile::DeviceFile(DeviceFile&&) noexcept = default;
DeviceFile& DeviceFile::operator=(DeviceFile&&) noexcept = default;

DeviceFile DeviceFile::Open(const std::string& path, DeviceFileMode mode)
{
    const DWORD flags = mode == DeviceFileMode::Overlapped ? FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED : 0;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return DeviceFile();
    auto impl = std::make_unique<Impl>();
    impl->handle = win32::OwnedHandle(handle);
    return DeviceFile(std::move(impl));
}

bool DeviceFile::IsOpen() const
{
    return m_impl && m_impl->handle;
}

void DeviceFile::Close()
{
    m_impl.reset();
}

IoControlResult DeviceFile::IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output) const
{
    IoControlResult result;
    if (!IsOpen())
    {
        result.systemError = ERROR_INVALID_HANDLE;
        return result;
    }
    DWORD returned = 0;
    // The system does not write through the input pointer of a buffered request.
    void* in = input.empty() ? nullptr : const_cast<uint8_t*>(input.data());
    void* out = output.empty() ? nullptr : output.data();
    if (DeviceIoControl(m_impl->handle.Get(), code, in, static_cast<DWORD>(input.size()), out,
                        static_cast<DWORD>(output.size()), &returned, nullptr))
    {
        result.succeeded = true;
        result.bytesReturned = std::min<DWORD>(returned, static_cast<DWORD>(output.size()));
    }
    else
        result.systemError = GetLastError();
    return result;
}

void DeviceFile::CancelPending() const
{
    if (IsOpen())
        CancelIoEx(m_impl->handle.Get(), nullptr);
}

struct WinUsbInterface::Impl
{
    WINUSB_INTERFACE_HANDLE handle = nullptr;
};

WinUsbInterface::WinUsbInterface() = default;
WinUsbInterface::WinUsbInterface(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
WinUsbInterface::~WinUsbInterface()
{
    Free();
}
WinUsbInterface::WinUsbInterface(WinUsbInterface&&) noexcept = default;
WinUsbInterface& WinUsbInterface::operator=(WinUsbInterface&& other) noexcept
{
    if (this != &other)
    {
        Free();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

WinUsbInterface WinUsbInterface::Initialize(const DeviceFile& file)
{
    if (!file.IsOpen())
        return WinUsbInterface();
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    if (!WinUsb_Initialize(file.m_impl->handle.Get(), &handle) || handle == nullptr)
        return WinUsbInterface();
    auto impl = std::make_unique<Impl>();
    impl->handle = handle;
    return WinUsbInterface(std::move(impl));
}

bool WinUsbInterface::IsInitialized() const
{
    return m_impl != nullptr;
}

void WinUsbInterface::Free()
{
    if (m_impl)
        WinUsb_Free(m_impl->handle);
    m_impl.reset();
}

std::optional<UsbPipeInfo> WinUsbInterface::QueryPipe(uint8_t pipeIndex) const
{
    if (!m_impl)
        return std::nullopt;
    WINUSB_PIPE_INFORMATION pipe{};
    if (!WinUsb_QueryPipe(m_impl->handle, 0, pipeIndex, &pipe))
        return std::nullopt;
    UsbPipeInfo info;
    info.type = static_cast<uint32_t>(pipe.PipeType);
    info.id = pipe.PipeId;
    info.maximumPacketSize = pipe.MaximumPacketSize;
    info.interval = pipe.Interval;
    return info;
}

std::optional<std::size_t> WinUsbInterface::ReadPipe(uint8_t pipeId, std::span<uint8_t> buffer) const
{
    if (!m_impl)
        return std::nullopt;
    ULONG transferred = 0;
    if (!WinUsb_ReadPipe(m_impl->handle, pipeId, buffer.data(), static_cast<ULONG>(buffer.size()), &transferred,
                         nullptr))
        return std::nullopt;
    return std::min<std::size_t>(transferred, buffer.size());
}

std::size_t WinUsbInterface::WritePipe(uint8_t pipeId, std::span<const uint8_t> bytes) const
{
    if (!m_impl)
        return 0;
    ULONG transferred = 0;
    // WinUSB reads the buffer of a write and never changes it.
    if (!WinUsb_WritePipe(m_impl->handle, pipeId, const_cast<uint8_t*>(bytes.data()), static_cast<ULONG>(bytes.size()),
                          &transferred, nullptr))
        return 0;
    return std::min<std::size_t>(transferred, bytes.size());
}

bool WinUsbInterface::SetPipeTimeout(uint8_t pipeId, uint32_t timeoutMs) const
{
    if (!m_impl)
        return false;
    ULONG value = timeoutMs;
    return WinUsb_SetPipePolicy(m_impl->handle, pipeId, PIPE_TRANSFER_TIMEOUT, sizeof(value), &value) != FALSE;
}

void WinUsbInterface::AbortPipe(uint8_t pipeId) const
{
    if (m_impl)
        WinUsb_AbortPipe(m_impl->handle, pipeId);
}

std::optional<NetworkAdapterList> ListNetworkAdapters()
{
    // Any family; unicast, anycast, multicast and DNS-server addresses and the friendly name left out; all
    // interfaces included.
    constexpr ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                            GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME | GAA_FLAG_INCLUDE_ALL_INTERFACES;
    static_assert(flags == 0x12F);
    ULONG size = 0;
    if (GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return std::nullopt;
    // Aligned for the records the system writes into it.
    std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
    ULONG room = size;
    if (GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, first, &room) != ERROR_SUCCESS)
        return std::nullopt;
    NetworkAdapterList list;
    list.systemBufferSize = size;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next)
    {
        NetworkAdapter entry;
        entry.hasNameAndDescription = adapter->AdapterName != nullptr && adapter->Description != nullptr;
        entry.physicalAddressLength =
            std::min<uint32_t>(adapter->PhysicalAddressLength, static_cast<uint32_t>(entry.physicalAddress.size()));
        std::memcpy(entry.physicalAddress.data(), adapter->PhysicalAddress, entry.physicalAddressLength);
        entry.flags = adapter->Flags;
        entry.interfaceType = adapter->IfType;
        list.adapters.push_back(entry);
    }
    return list;
}
} // namespace VDNB2::platform
