// The host's USB devices are the trackers on the simulated bus; its network adapters are the bus's list.
#include "platform/Usb.h"
#include "support/sim/SimUsbBus.h"
#include <algorithm>
#include <utility>

namespace VDNB2::platform
{
namespace
{
using sim::SimUsbBus;

constexpr InterfaceClassId kKernelDriverClass{
    0xD8802EE3, 0xE6FC, 0x450D, {0xAF, 0x41, 0xC4, 0xBA, 0x88, 0x9A, 0xDD, 0x93}};
constexpr InterfaceClassId kWinUsbClass{0x77CC4177, 0x0542, 0x4EDA, {0xBD, 0x2A, 0x00, 0x19, 0x97, 0xF1, 0x0F, 0x4C}};

/// The present interfaces of a class; none for a class that no tracker offers.
std::vector<std::string> Paths(const InterfaceClassId& interfaceClass)
{
    if (interfaceClass == kKernelDriverClass)
    {
        return SimUsbBus::Instance().InterfacePaths(sim::SimTransport::KernelDriver);
    }
    if (interfaceClass == kWinUsbClass)
    {
        return SimUsbBus::Instance().InterfacePaths(sim::SimTransport::WinUsb);
    }
    return {};
}
} // namespace

uint32_t CountPresentDevices(const InterfaceClassId& interfaceClass)
{
    return static_cast<uint32_t>(Paths(interfaceClass).size());
}

std::optional<std::string> GetDeviceInterfacePath(const InterfaceClassId& interfaceClass, uint32_t index)
{
    std::vector<std::string> paths = Paths(interfaceClass);
    if (index >= paths.size())
    {
        return std::nullopt;
    }
    return std::move(paths[index]);
}

struct DeviceFile::Impl
{
    sim::SimHandle handle = 0;
    ~Impl() { SimUsbBus::Instance().CloseFile(handle); }
};

DeviceFile::DeviceFile() = default;
DeviceFile::DeviceFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DeviceFile::~DeviceFile() = default;
DeviceFile::DeviceFile(DeviceFile&&) noexcept = default;
DeviceFile& DeviceFile::operator=(DeviceFile&&) noexcept = default;

DeviceFile DeviceFile::Open(const std::string& path, DeviceFileMode /*mode*/)
{
    uint32_t error = 0;
    const sim::SimHandle handle = SimUsbBus::Instance().OpenFile(path, error);
    if (handle == 0)
    {
        return DeviceFile();
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = handle;
    return DeviceFile(std::move(impl));
}

bool DeviceFile::IsOpen() const
{
    return m_impl != nullptr;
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
        result.systemError = sim::SimError::InvalidHandle;
        return result;
    }
    uint32_t returned = 0;
    const uint32_t error = SimUsbBus::Instance().DeviceIoControl(m_impl->handle, code, input, output, returned);
    result.succeeded = error == sim::SimError::Ok;
    result.bytesReturned = result.succeeded ? std::min<uint32_t>(returned, static_cast<uint32_t>(output.size())) : 0;
    result.systemError = error;
    return result;
}

void DeviceFile::CancelPending() const
{
    if (IsOpen())
    {
        SimUsbBus::Instance().CancelIo(m_impl->handle);
    }
}

struct WinUsbInterface::Impl
{
    sim::SimHandle handle = 0;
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
    {
        return WinUsbInterface();
    }
    sim::SimHandle usb = 0;
    if (SimUsbBus::Instance().WinUsbInitialize(file.m_impl->handle, usb) != sim::SimError::Ok)
    {
        return WinUsbInterface();
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = usb;
    return WinUsbInterface(std::move(impl));
}

bool WinUsbInterface::IsInitialized() const
{
    return m_impl != nullptr;
}

void WinUsbInterface::Free()
{
    if (m_impl)
    {
        SimUsbBus::Instance().WinUsbFree(m_impl->handle);
    }
    m_impl.reset();
}

std::optional<UsbPipeInfo> WinUsbInterface::QueryPipe(uint8_t pipeIndex) const
{
    sim::SimPipeInfo pipe;
    if (!m_impl || SimUsbBus::Instance().WinUsbQueryPipe(m_impl->handle, 0, pipeIndex, pipe) != sim::SimError::Ok)
    {
        return std::nullopt;
    }
    return UsbPipeInfo{pipe.pipeType, pipe.pipeId, pipe.maximumPacketSize, pipe.interval};
}

std::optional<std::size_t> WinUsbInterface::ReadPipe(uint8_t pipeId, std::span<uint8_t> buffer) const
{
    uint32_t read = 0;
    if (!m_impl || SimUsbBus::Instance().WinUsbReadPipe(m_impl->handle, pipeId, buffer, read) != sim::SimError::Ok)
    {
        return std::nullopt;
    }
    return std::min<std::size_t>(read, buffer.size());
}

std::size_t WinUsbInterface::WritePipe(uint8_t pipeId, std::span<const uint8_t> bytes) const
{
    uint32_t written = 0;
    if (!m_impl || SimUsbBus::Instance().WinUsbWritePipe(m_impl->handle, pipeId, bytes, written) != sim::SimError::Ok)
    {
        return 0;
    }
    return std::min<std::size_t>(written, bytes.size());
}

bool WinUsbInterface::SetPipeTimeout(uint8_t pipeId, uint32_t timeoutMs) const
{
    return m_impl && SimUsbBus::Instance().WinUsbSetPipePolicy(
                         m_impl->handle, pipeId, SimUsbBus::kSimPipeTransferTimeout, timeoutMs) == sim::SimError::Ok;
}

void WinUsbInterface::AbortPipe(uint8_t pipeId) const
{
    if (m_impl)
    {
        SimUsbBus::Instance().WinUsbAbortPipe(m_impl->handle, pipeId);
    }
}

std::optional<NetworkAdapterList> ListNetworkAdapters()
{
    // The size the system asks for: one adapter record of 448 bytes each.
    constexpr std::size_t kRecordSize = 448;
    const std::vector<sim::SimNetworkAdapter> adapters = SimUsbBus::Instance().NetworkAdapters();
    if (adapters.empty())
    {
        return std::nullopt; // the system has no data to give
    }
    NetworkAdapterList list;
    for (const sim::SimNetworkAdapter& adapter : adapters)
    {
        NetworkAdapter entry;
        entry.hasNameAndDescription = adapter.hasNameAndDescription;
        entry.physicalAddressLength =
            static_cast<uint32_t>(std::min(adapter.physicalAddress.size(), entry.physicalAddress.size()));
        std::copy_n(adapter.physicalAddress.begin(), entry.physicalAddressLength, entry.physicalAddress.begin());
        entry.flags = adapter.flags;
        entry.interfaceType = adapter.interfaceType;
        list.adapters.push_back(entry);
    }
    list.systemBufferSize = list.adapters.size() * kRecordSize;
    return list;
}
} // namespace VDNB2::platform
