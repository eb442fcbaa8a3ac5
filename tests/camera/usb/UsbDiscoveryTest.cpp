/*
 * Checks how trackers are found on a simulated bus and how one device index picks a transport.
 * Tests plug kernel-driver cameras and WinUSB trackers into the fixture's bus, then ask the
 * discovery functions or a UsbDevice what they see. The objects returned by plugging expose the
 * far side, where starts, stops and cancels are counted, so that a device's effect can be checked
 * after it is destroyed.
 */
#include "camera/usb/UsbDiscovery.h"
#include "UsbTransportFixture.h"
#include "camera/usb/UsbDevice.h"

namespace VDNB2
{
namespace
{
using namespace transport_test;

// With a single hash the text before it is taken, and with none the whole path. An empty result is
// possible, as for "a##b", and 200 characters are cut to 127.
TEST(UsbSerialNumberTest, IsTheTextBetweenTheLastTwoHashes)
{
    struct Case
    {
        std::string path;
        std::string serial;
    };
    for (const Case& c : {
             Case{"\\\\?\\usb#vid_2b6d&pid_0101#ABC123#{77cc4177-0542-4eda-bd2a-001997f10f4c}", "ABC123"},
             Case{"no hash at all", "no hash at all"},
             Case{"before#after", "before"},
             Case{"ends in hash#", "ends in hash"},
             Case{"a##b", ""},
             Case{"#only first", ""},
             Case{"x#" + std::string(200, 's') + "#y", std::string(127, 's')},
         })
    {
        EXPECT_EQ(SerialNumberFromDevicePath(c.path), c.serial) << c.path;
    }
}

using UsbDiscoveryTest = UsbBusTest;

TEST_F(UsbDiscoveryTest, CountsTheTrackersOfEachTransport)
{
    EXPECT_EQ(CountKernelDriverCameras(), 0u);
    EXPECT_EQ(CountWinUsbDevices(), 0u);
    EXPECT_FALSE(GetKernelDriverDevicePath());
    const auto k1 = PlugKernel(7);
    const auto k2 = PlugKernel(9);
    const auto w1 = PlugWinUsb("SER-ONE");
    EXPECT_EQ(CountKernelDriverCameras(), 2u);
    EXPECT_EQ(CountWinUsbDevices(), 1u);
    EXPECT_EQ(ReadKernelDriverCameraIds(), (std::vector<uint32_t>{7, 9}));
    // The count falls from 1 to 0 at once, so it must reflect the bus as it is now and not an
    // earlier enumeration.
    w1.tracker->Unplug();
    EXPECT_EQ(CountWinUsbDevices(), 0u);
}

TEST_F(UsbDiscoveryTest, ReadsTheSerialNumbersInPlugOrder)
{
    const auto a = PlugWinUsb("FIRST01");
    const auto b = PlugWinUsb("SECOND2");
    EXPECT_EQ(GetDeviceSerialNumber(0), "FIRST01");
    EXPECT_EQ(GetDeviceSerialNumber(1), "SECOND2");
    // An index equal to the number of trackers gives no value, which differs from an empty string.
    EXPECT_EQ(GetDeviceSerialNumber(2), std::nullopt);
}

TEST_F(UsbDiscoveryTest, APathWithoutASerialNumberSaysSoOnTheConsole)
{
    const auto unnamed = PlugWinUsb("");
    // The capture is ended by GetCapturedStdout, and googletest allows only one at a time, so the
    // two calls must stay paired.
    testing::internal::CaptureStdout();
    const auto serial = GetDeviceSerialNumber(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(serial, std::nullopt);
    EXPECT_EQ(printed, "GetDeviceSerialNumber Error: Unable to find the serial number in the Device Path\n");

    // A tracker that is not there is no error of its path: nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDeviceSerialNumber(1), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

class UsbDeviceTest : public UsbBusTest
{
protected:
    // As fixture members these outlive the UsbDevice objects local to a test body, whose callbacks
    // lead here.
    Received m_data;
    Received m_images;
};

TEST_F(UsbDeviceTest, OneIndexNumbersTheKernelCamerasFirstThenTheWinUsbTrackers)
{
    const auto k1 = PlugKernel(40);
    const auto k2 = PlugKernel(41);
    const auto w1 = PlugWinUsb("W1");
    struct Case
    {
        uint32_t index;
        NBErrorCode code;
        UsbTransportKind kind;
    };
    // With two kernel cameras, index 2 becomes the first WinUSB tracker and index 3 is out of
    // range. The failed open still reports WinUsb as its kind, because an index past the kernel
    // cameras is tried there.
    for (const Case& c :
         {Case{0, NB_OK, UsbTransportKind::KernelDriver}, Case{1, NB_OK, UsbTransportKind::KernelDriver},
          Case{2, NB_OK, UsbTransportKind::WinUsb}, Case{3, UsbOpenError::IndexOutOfRange, UsbTransportKind::WinUsb}})
    {
        SCOPED_TRACE(c.index);
        UsbDevice device;
        device.SetCallbacks(m_data.Sink(), m_images.Sink());
        EXPECT_EQ(device.Kind(), UsbTransportKind::None);
        EXPECT_EQ(device.Open(c.index), c.code);
        EXPECT_EQ(device.Kind(), c.kind);
        if (c.kind == UsbTransportKind::KernelDriver)
        {
            EXPECT_EQ(device.Kernel().CameraId(), 40 + c.index);
        }
    }
    // Four devices were opened, but only index 2 reached this tracker; its stop came from the
    // destructor at the end of that loop pass.
    EXPECT_EQ(w1.peer->m_starts, 1);
    EXPECT_EQ(w1.peer->m_stops, 1);
}

TEST_F(UsbDeviceTest, DestroyingAKernelDeviceCancelsTheDriversOperation)
{
    const auto k1 = PlugKernel(40);
    const auto w1 = PlugWinUsb("W1");
    {
        UsbDevice device;
        device.SetCallbacks(m_data.Sink(), m_images.Sink());
        ASSERT_EQ(device.Open(0), NB_OK);
    }
    EXPECT_EQ(k1.peer->m_cancels, 1);
    UsbDevice winUsb;
    winUsb.SetCallbacks(m_data.Sink(), m_images.Sink());
    ASSERT_EQ(winUsb.Open(1), NB_OK);
    // A WinUSB device has no kernel operation to cancel, so the call reports that and the kernel
    // camera's count stays at 1.
    EXPECT_EQ(winUsb.CancelKernelOperation(), UsbCancelResult::NotKernel);
    EXPECT_EQ(k1.peer->m_cancels, 1);
}
} // namespace
} // namespace VDNB2
