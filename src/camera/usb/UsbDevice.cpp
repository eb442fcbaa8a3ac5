#include "camera/usb/UsbDevice.h"
#include "camera/usb/UsbDiscovery.h"

namespace VDNB2
{
UsbDevice::~UsbDevice()
{
    CancelKernelOperation();
}

void UsbDevice::SetCallbacks(UsbMessageSink data, UsbMessageSink image)
{
    m_kernel.SetDataCallback(data);
    m_kernel.SetImageCallback(image);
    m_winUsb.SetDataCallback(data);
    m_winUsb.SetImageCallback(image);
}

NBErrorCode UsbDevice::Open(uint32_t index)
{
    const uint32_t kernelCameras = CountKernelDriverCameras();
    if (index < kernelCameras)
    {
        m_kind = UsbTransportKind::KernelDriver;
        return m_kernel.Open(index);
    }
    m_kind = UsbTransportKind::WinUsb;
    return m_winUsb.Open(index - kernelCameras);
}

std::string UsbDevice::BusSerialNumber() const
{
    switch (m_kind)
    {
    case UsbTransportKind::KernelDriver:
        return std::to_string(m_kernel.CameraId());
    case UsbTransportKind::WinUsb:
        return m_winUsb.BusSerialNumber();
    case UsbTransportKind::None:
        break;
    }
    return {};
}

UsbCancelResult UsbDevice::CancelKernelOperation()
{
    if (m_kind != UsbTransportKind::KernelDriver)
        return UsbCancelResult::NotKernel;
    return m_kernel.CancelOperation() ? UsbCancelResult::Sent : UsbCancelResult::Refused;
}
} // namespace VDNB2
