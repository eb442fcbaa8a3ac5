#pragma once
// The transport of one USB tracker camera: a kernel-driver connection and a WinUSB connection, of which the
// transport kind says which one is in use. Device indices number both kinds as one list: first the
// cameras behind the kernel driver, in the driver's order, then the WinUSB trackers in the system's order.
#include "camera/usb/KernelUsbConnection.h"
#include "camera/usb/UsbMessageCallback.h"
#include "camera/usb/WinUsbConnection.h"
#include "nimbra2.h"
#include <cstdint>
#include <string>

namespace VDNB2
{
enum class UsbTransportKind : uint32_t
{
    None = 0,
    KernelDriver = 1,
    WinUsb = 2,
};

/// What UsbDevice::CancelKernelOperation did.
enum class UsbCancelResult : uint32_t
{
    Sent = 0,      ///< the driver accepted the cancel request
    Refused = 1,   ///< the driver refused it
    NotKernel = 2, ///< this device does not use the kernel driver
};

class UsbDevice
{
public:
    /// Both connections closed, transport kind None.
    UsbDevice() = default;
    /// Cancels the kernel driver's current operation when that transport is in use, then destroys the
    /// WinUSB connection and then the kernel-driver connection; their threads end first.
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    /// Gives both connections the data and image callbacks.
    void SetCallbacks(UsbMessageSink data, UsbMessageSink image);

    /// Opens tracker `index` of the one numbering over both transports. Counts the kernel driver's
    /// cameras: below that count the kind becomes KernelDriver and that connection opens camera `index`;
    /// otherwise the kind becomes WinUsb and that connection opens tracker `index` minus the count. Blocks
    /// as the chosen connection's Open does. Returns that Open's code.
    NBErrorCode Open(uint32_t index);

    UsbTransportKind Kind() const { return m_kind; }
    /// What the bus names the tracker last opened: the driver's camera id in decimal, or the serial number in the
    /// WinUSB device path; empty before an opening.
    std::string BusSerialNumber() const;
    KernelUsbConnection& Kernel() { return m_kernel; }
    WinUsbConnection& WinUsb() { return m_winUsb; }

    /// The kernel driver's cancel request for the camera, when that transport is in use.
    UsbCancelResult CancelKernelOperation();

private:
    // The kernel part first, so that the WinUSB part is destroyed before it.
    KernelUsbConnection m_kernel;
    WinUsbConnection m_winUsb;
    UsbTransportKind m_kind = UsbTransportKind::None;
};
} // namespace VDNB2
