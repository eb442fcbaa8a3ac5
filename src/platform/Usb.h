#pragma once
// USB devices and the host's network adapters, behind small wrappers: finding device interfaces of a
// class, device files with I/O control requests, WinUSB interfaces and their pipes, and the adapter list.
//
// Every call here blocks until the system has answered; the reads block until data comes or the read is
// cancelled from another thread (DeviceFile::CancelPending, WinUsbInterface::AbortPipe), and a pipe's
// transfers until they are done, aborted or past the pipe's time-out (WinUsbInterface::SetPipeTimeout). An
// owner that ends a reading thread cancels, joins the thread, and only then destroys the file or interface.
//
// The Windows implementation imports exactly these functions, by name:
//   setupapi.dll  SetupDiGetClassDevsA, SetupDiEnumDeviceInfo, SetupDiEnumDeviceInterfaces,
//                 SetupDiGetDeviceInterfaceDetailA, SetupDiDestroyDeviceInfoList
//   kernel32.dll  CreateFileA, CloseHandle, DeviceIoControl, CancelIoEx, GetLastError
//   winusb.dll    WinUsb_Initialize, WinUsb_QueryPipe, WinUsb_ReadPipe, WinUsb_WritePipe, WinUsb_AbortPipe,
//                 WinUsb_SetPipePolicy, WinUsb_Free
//   iphlpapi.dll  GetAdaptersAddresses
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VDNB2::platform
{
/// A device interface class: the fields of a Windows GUID.
struct InterfaceClassId
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    bool operator==(const InterfaceClassId&) const = default;
};

/// The number of present devices that offer an interface of `interfaceClass`; 0 when the system cannot
/// list them.
uint32_t CountPresentDevices(const InterfaceClassId& interfaceClass);

/// The device path of interface number `index` (from 0, in the system's order) among the present
/// interfaces of `interfaceClass`; nothing when there is no such interface or the system cannot tell.
std::optional<std::string> GetDeviceInterfacePath(const InterfaceClassId& interfaceClass, uint32_t index);

enum class DeviceFileMode
{
    Synchronous, ///< no flags: each call on the file returns when it is done
    Overlapped,  ///< normal attributes with overlapped I/O, as WinUSB wants its file
};

/// The outcome of one I/O control request.
struct IoControlResult
{
    bool succeeded = false;
    uint32_t bytesReturned = 0; ///< valid when succeeded
    uint32_t systemError = 0;   ///< the system's error code when it failed (21: the device is not ready)
};

/// An open device, read and write access, shared for reading and writing. Closes itself.
/// Several threads may make requests on one file at a time; Close and destruction wait for none of them,
/// so the owner ends every request first (CancelPending, then join the threads that make them).
class DeviceFile
{
public:
    /// A closed file; requests on it fail.
    DeviceFile();
    ~DeviceFile();
    DeviceFile(DeviceFile&&) noexcept;
    DeviceFile& operator=(DeviceFile&&) noexcept;
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    /// Opens the existing device at `path`; a closed file when it cannot be opened.
    static DeviceFile Open(const std::string& path, DeviceFileMode mode);

    bool IsOpen() const;
    void Close();

    /// Sends I/O control `code` with `input` and room for `output`, and blocks until the driver completes
    /// it or it is cancelled. A cancelled request fails.
    IoControlResult IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output) const;

    /// Cancels every request pending on this file, whichever thread made it; those requests fail soon
    /// after. A request made after this call is not affected.
    void CancelPending() const;

    struct Impl;

private:
    friend class WinUsbInterface;
    explicit DeviceFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// What WinUSB tells of one pipe.
struct UsbPipeInfo
{
    uint32_t type = 0; ///< control 0, isochronous 1, bulk 2, interrupt 3
    uint8_t id = 0;    ///< the endpoint address; bit 7 set for pipes from the device to the host
    uint16_t maximumPacketSize = 0;
    uint8_t interval = 0;

    bool operator==(const UsbPipeInfo&) const = default;
};

/// WinUSB on one device file, which must have been opened in DeviceFileMode::Overlapped and must outlive
/// this object. Frees itself. Reads, writes and aborts may come from several threads at a time; Free and
/// destruction wait for none of them, so the owner aborts the pipes and joins its readers first.
class WinUsbInterface
{
public:
    /// Not initialised; every call fails.
    WinUsbInterface();
    ~WinUsbInterface();
    WinUsbInterface(WinUsbInterface&&) noexcept;
    WinUsbInterface& operator=(WinUsbInterface&&) noexcept;
    WinUsbInterface(const WinUsbInterface&) = delete;
    WinUsbInterface& operator=(const WinUsbInterface&) = delete;

    /// Initialises WinUSB on `file`; not initialised when that fails.
    static WinUsbInterface Initialize(const DeviceFile& file);

    bool IsInitialized() const;
    /// Releases WinUSB; the file stays open.
    void Free();

    /// The pipe with `pipeIndex` on alternate setting 0; nothing when there is none.
    std::optional<UsbPipeInfo> QueryPipe(uint8_t pipeIndex) const;

    /// Reads from the pipe with `pipeId` into `buffer`, blocking until the device sends or the pipe is
    /// aborted. The number of bytes read (possibly 0); nothing when the read failed or was aborted.
    std::optional<std::size_t> ReadPipe(uint8_t pipeId, std::span<uint8_t> buffer) const;

    /// Writes `bytes` to the pipe with `pipeId`, blocking until the write is done. The number of bytes
    /// written; 0 when the write failed.
    std::size_t WritePipe(uint8_t pipeId, std::span<const uint8_t> bytes) const;

    /// Lets each transfer on the pipe with `pipeId` wait at most `timeoutMs` for the device, after which it
    /// fails; 0 lets it wait without limit, as a pipe does until told otherwise. False when it cannot be set.
    bool SetPipeTimeout(uint8_t pipeId, uint32_t timeoutMs) const;

    /// Ends every transfer pending on the pipe with `pipeId`: those reads and writes fail soon after.
    void AbortPipe(uint8_t pipeId) const;

    struct Impl;

private:
    explicit WinUsbInterface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// One network adapter of the host, as much of it as the trackers are told.
struct NetworkAdapter
{
    bool hasNameAndDescription = false;
    std::array<uint8_t, 8> physicalAddress{};
    uint32_t physicalAddressLength = 0; ///< bytes of physicalAddress in use, at most 8
    uint32_t flags = 0;                 ///< the system's adapter flags
    uint32_t interfaceType = 0;         ///< 6: Ethernet

    bool operator==(const NetworkAdapter&) const = default;
};

struct NetworkAdapterList
{
    /// The bytes the system needed for its whole answer.
    std::size_t systemBufferSize = 0;
    std::vector<NetworkAdapter> adapters; ///< in the system's order
};

/// Every adapter of the host, any address family, addresses and names left out. Nothing when the system
/// does not answer with the size it needs, or the second request fails.
std::optional<NetworkAdapterList> ListNetworkAdapters();
} // namespace VDNB2::platform
