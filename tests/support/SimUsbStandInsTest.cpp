// Windows build: the SetupAPI stand-ins keep the system's conventions, which callers other than the library's
// wrappers may lean on: the two-call size protocol of the interface detail, the check of each record's size
// field, and the end of an enumeration.
#include "support/SimUsbStandIns.h"
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h:
#include <setupapi.h>

namespace VDNB2::test
{
namespace
{
constexpr GUID kWinUsbClass = {0x77CC4177, 0x0542, 0x4EDA, {0xBD, 0x2A, 0x00, 0x19, 0x97, 0xF1, 0x0F, 0x4C}};

// A peer that ignores every callback, which is enough here because the test only enumerates and
// never opens the device.
class NoPeer : public sim::SimTrackerPeer
{
public:
    void OnAttach(sim::SimTrackerSink&) override {}
    void OnDetach() override {}
    void OnMessage(std::span<const uint8_t>, bool, sim::SimTrackerSink&) override {}
    void OnStreamStart() override {}
    void OnStreamStop() override {}
};

TEST(SimUsbStandIns, SetupApiKeepsTheSystemsConventions)
{
    // Plugged in before the set is made, because a set lists only the devices present at that
    // moment.
    SimTrackerOnBus tracker = SimTrackerOnBus::WinUsb(std::make_shared<NoPeer>(), "QWERTY7");
    HDEVINFO set = SetupDiGetClassDevsA(&kWinUsbClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);

    SP_DEVINFO_DATA info{};
    // `info` is zeroed, so its cbSize is 0 and the size check fails before the index is looked at.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info)) << "a record without its size field is refused";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    info.cbSize = sizeof(info);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    // The failing index goes first so that `data` ends up filled for index 0; the detail calls
    // below find their path through it.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kWinUsbClass, 1, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kWinUsbClass, 0, &data));

    const std::string path = "\\\\?\\usb#vid_2b6d&pid_0101#QWERTY7#{77cc4177-0542-4eda-bd2a-001997f10f4c}";
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The path has 72 characters, so with the 4 bytes before DevicePath and the terminator the
    // size is 4 + 72 + 1 = 77.
    EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);

    // DWORD elements give the record its alignment, and the extra one covers the division's
    // remainder: 77 / 4 + 1 = 20 elements, or 80 bytes.
    std::vector<DWORD> storage(needed / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = 1;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // One byte short leaves no room for the path's terminator.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed - 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(std::string(detail->DevicePath), path);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

    // The set was taken when it was made: a tracker plugged later is not in it, but in the next one.
    set = SetupDiGetClassDevsA(&kWinUsbClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SimTrackerOnBus later = SimTrackerOnBus::WinUsb(std::make_shared<NoPeer>(), "LATER");
    // `info` still has its cbSize from above, so the index alone makes this call fail.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
    SetupDiDestroyDeviceInfoList(set);
    set = SetupDiGetClassDevsA(&kWinUsbClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 1, &info));
    SetupDiDestroyDeviceInfoList(set);
}
} // namespace
} // namespace VDNB2::test
