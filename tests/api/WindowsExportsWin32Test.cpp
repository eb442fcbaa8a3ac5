// The diagnostic windows as an application sees them through the public functions: the display window of a file
// device and of a tracker, the tracker's gaze crosses and its wake window, switched by the device settings.
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/ProcessResources.h"
#include "support/SimUsbStandIns.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace VDNB2::test
{
namespace
{
using namespace std::chrono_literals;

/// A top-level window of this process with the class and, when given, the title. Test programs run side by side
/// and their devices have the same serial numbers, so a window of another program must not count.
HWND FindOwnWindow(const std::string& className, const std::string& title = {})
{
    struct Search
    {
        const std::string& className;
        const std::string& title;
        HWND found = nullptr;
    } search{className, title};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL
        {
            auto& wanted = *reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char text[256] = {};
            if (process != GetCurrentProcessId() || GetClassNameA(window, text, sizeof text) == 0 ||
                wanted.className != text)
                return TRUE;
            if (!wanted.title.empty() && (GetWindowTextA(window, text, sizeof text), wanted.title != text))
                return TRUE;
            wanted.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindDisplayWindow(const std::string& serial)
{
    return FindOwnWindow("Nimbra2_Display_Window_Class_" + serial);
}

HWND FindCrossWindow(const std::string& serial, const char* suffix)
{
    const std::string title = serial + suffix;
    return FindOwnWindow("Nimbra2_Display_Cross_Class_" + title, title);
}

HWND FindWakeWindow(const std::string& serial)
{
    return FindOwnWindow("Nimbra2_Dormex_Class_" + serial);
}

/// Waits until no window of the class and title is left. A stop asks every window to close and waits a second
/// for each; on a loaded machine a window may take longer to go, but it must go.
bool GoneSoon(const std::function<HWND()>& find)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (find() != nullptr)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(10);
    }
    return true;
}

/// Applies boolean device settings through a container.
void SetFlags(NBDeviceId id, std::initializer_list<std::pair<const char*, bool>> flags)
{
    const NBSettingsId settings = NewSettings();
    for (const auto& [key, value] : flags)
        ASSERT_EQ(NBSettings_SetValueBool(settings, key, value), NB_OK);
    ASSERT_EQ(NBDevice_ImportSettings(id, settings), NB_OK);
}

/// Switches the display window and the three gaze crosses on or off together.
void SetEveryWindow(NBDeviceId id, bool on)
{
    SetFlags(id, {{"DeviceDisplayWindowEnabled", on},
                  {"DeviceDisplayGazePointWeighted", on},
                  {"DeviceDisplayGazePointLeft", on},
                  {"DeviceDisplayGazePointRight", on}});
}

/// Asks the device for frames until `condition` holds; false when it did not within ten seconds.
bool RequestFramesUntil(NBDeviceId id, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    NBFrameRecord frame{};
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        NBDevice_GetFrame(id, 100, &frame);
    }
    return true;
}

/// A hundred rounds that each kept one object would leave a hundred more.
constexpr uint32_t kSlack = 5;
constexpr int kWarmUpRounds = 10;

/// Waits until the process holds no more than it held before; true when it came back there within ten seconds.
bool ComesBackTo(const ProcessResources& before)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    ProcessResources now = CountProcessResources();
    while (!HoldsNoMoreThan(now, before, kSlack))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "before: " << before << "; now: " << now;
            return false;
        }
        Sleep(10);
        now = CountProcessResources();
    }
    return true;
}

class FileDeviceWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<NBDeviceId> ids = EnumerateFileDevices(1);
        ASSERT_EQ(ids.size(), 1U);
        m_id = ids[0];
        m_serial = SerialOf(m_id);
        ASSERT_EQ(UseImageFile(m_id, EyeImageFile(320, 240)), NB_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(NBDevice_Stop_All(), NB_OK);
        EXPECT_TRUE(GoneSoon([&] { return FindDisplayWindow(m_serial); })) << "a stopped device leaves no window";
    }

    NBDeviceId m_id = 0;
    std::string m_serial;
};

TEST_F(FileDeviceWindows, TheDisplayWindowOpensWithTheFramesAndClosesWhenSwitchedOffOrStopped)
{
    SetFlags(m_id, {{"DeviceDisplayWindowEnabled", true}});
    ASSERT_EQ(NBDevice_Start(m_id), NB_OK);
    ASSERT_TRUE(RequestFramesUntil(m_id, [&] { return IsWindowVisible(FindDisplayWindow(m_serial)) != FALSE; }));
    ASSERT_TRUE(RequestFramesUntil(m_id,
                                   [&]
                                   {
                                       char title[256] = {};
                                       GetWindowTextA(FindDisplayWindow(m_serial), title, sizeof title);
                                       return std::string(title).find(" fps: [") != std::string::npos;
                                   }))
        << "the title shows the frame rate and the pixel under the mouse";

    SetFlags(m_id, {{"DeviceDisplayWindowEnabled", false}});
    EXPECT_TRUE(RequestFramesUntil(m_id, [&] { return FindDisplayWindow(m_serial) == nullptr; }));
    SetFlags(m_id, {{"DeviceDisplayWindowEnabled", true}});
    EXPECT_TRUE(RequestFramesUntil(m_id, [&] { return FindDisplayWindow(m_serial) != nullptr; }));

    ASSERT_EQ(NBDevice_Stop(m_id), NB_OK);
    EXPECT_TRUE(GoneSoon([&] { return FindDisplayWindow(m_serial); }));
}

TEST_F(FileDeviceWindows, TheDisplayWindowComesBackWhereItWasLeft)
{
    SetFlags(m_id, {{"DeviceDisplayWindowEnabled", true}});
    ASSERT_EQ(NBDevice_Start(m_id), NB_OK);
    ASSERT_TRUE(RequestFramesUntil(m_id, [&] { return IsWindowVisible(FindDisplayWindow(m_serial)) != FALSE; }));
    const HWND window = FindDisplayWindow(m_serial);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 210, 160, 500, 380, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_EQ(NBDevice_Stop(m_id), NB_OK);

    ASSERT_EQ(NBDevice_Start(m_id), NB_OK);
    ASSERT_TRUE(RequestFramesUntil(m_id, [&] { return IsWindowVisible(FindDisplayWindow(m_serial)) != FALSE; }));
    RECT rect{};
    ASSERT_TRUE(RequestFramesUntil(m_id,
                                   [&]
                                   {
                                       GetWindowRect(FindDisplayWindow(m_serial), &rect);
                                       return rect.left == 210 && rect.top == 160;
                                   }))
        << "at " << rect.left << ", " << rect.top;
    EXPECT_EQ(rect.right - rect.left, 500);
    EXPECT_EQ(rect.bottom - rect.top, 380);
}

// A hundred windows opened in turn slow down every other test program's windows, and the counts need a quiet
// process: these suites run alone.
using FileDeviceWindowCyclesSerial = FileDeviceWindows;

TEST_F(FileDeviceWindowCyclesSerial, SwitchingTheDisplayAHundredTimesLeavesNoThreadHandleOrGdiObjectBehind)
{
    ASSERT_EQ(NBDevice_Start(m_id), NB_OK);
    const auto cycle = [&]
    {
        SetFlags(m_id, {{"DeviceDisplayWindowEnabled", true}});
        EXPECT_TRUE(RequestFramesUntil(m_id, [&] { return FindDisplayWindow(m_serial) != nullptr; }));
        SetFlags(m_id, {{"DeviceDisplayWindowEnabled", false}});
        EXPECT_TRUE(RequestFramesUntil(m_id, [&] { return FindDisplayWindow(m_serial) == nullptr; }));
    };
    // The first rounds make what the library and the system keep for the process; later rounds must not add.
    for (int i = 0; i < kWarmUpRounds; ++i)
        cycle();
    const ProcessResources before = CountProcessResources();
    for (int i = 0; i < 100 && !HasFailure(); ++i)
        cycle();
    EXPECT_TRUE(ComesBackTo(before));
}

class TrackerWindows : public TrackerBusTest
{
};

/// Where a 50 x 50 cross window stands for a point in percent of the 1920 x 1080 screen.
POINT CrossCorner(double x, double y)
{
    return {static_cast<LONG>(1920 * x / 100.0) - 25 - 2, static_cast<LONG>(1080 * y / 100.0) - 25 - 2};
}

bool StandsAt(HWND window, POINT corner)
{
    RECT rect{};
    return window != nullptr && GetWindowRect(window, &rect) && rect.left == corner.x && rect.top == corner.y;
}

/// The colour where the lines of a shown cross meet, in the middle of its window.
COLORREF CrossColour(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    const HDC dc = GetDC(window);
    const COLORREF pixel = GetPixel(dc, client.right / 2, client.bottom / 2);
    ReleaseDC(window, dc);
    return pixel;
}

TEST_P(TrackerWindows, CrossesFollowTheGazePointsAndEveryWindowGoesWithTheStop)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    SetEveryWindow(t.id, true);
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    EXPECT_TRUE(RequestFramesUntil(t.id, [&] { return FindWakeWindow(t.serial) != nullptr; }));
    EXPECT_TRUE(RequestFramesUntil(t.id, [&] { return IsWindowVisible(FindDisplayWindow(t.serial)) != FALSE; }));
    EXPECT_TRUE(RequestFramesUntil(
        t.id, [&] { return StandsAt(FindCrossWindow(t.serial, " Weighted Gaze Point"), CrossCorner(30.0, 70.0)); }));
    EXPECT_TRUE(RequestFramesUntil(
        t.id, [&] { return StandsAt(FindCrossWindow(t.serial, " Left Gaze Point"), CrossCorner(25.0, 40.0)); }));
    EXPECT_TRUE(IsWindowVisible(FindCrossWindow(t.serial, " Weighted Gaze Point")));
    EXPECT_TRUE(IsWindowVisible(FindCrossWindow(t.serial, " Left Gaze Point")));
    ASSERT_NE(FindCrossWindow(t.serial, " Right Gaze Point"), nullptr);
    EXPECT_FALSE(IsWindowVisible(FindCrossWindow(t.serial, " Right Gaze Point"))) << "the right eye is not found";
    EXPECT_TRUE(RequestFramesUntil(
        t.id, [&] { return CrossColour(FindCrossWindow(t.serial, " Weighted Gaze Point")) == RGB(0, 0, 255); }));
    EXPECT_TRUE(RequestFramesUntil(
        t.id, [&] { return CrossColour(FindCrossWindow(t.serial, " Left Gaze Point")) == RGB(0, 255, 0); }));

    // The right eye found: its cross shows, red, at its own gaze point.
    sim::SimTrackingSample both = LeftEyeSample();
    both.right.found = true;
    both.right.gazeX = 60.0;
    both.right.gazeY = 20.0;
    t.tracker->SetTrackingSample(both);
    EXPECT_TRUE(RequestFramesUntil(t.id,
                                   [&]
                                   {
                                       const HWND right = FindCrossWindow(t.serial, " Right Gaze Point");
                                       return StandsAt(right, CrossCorner(60.0, 20.0)) && IsWindowVisible(right) &&
                                              CrossColour(right) == RGB(255, 0, 0);
                                   }));

    // Gaze lost: the crosses hide.
    sim::SimTrackingSample lost = LeftEyeSample();
    lost.left.found = false;
    lost.weightedPresent = false;
    t.tracker->SetTrackingSample(lost);
    EXPECT_TRUE(RequestFramesUntil(t.id,
                                   [&]
                                   {
                                       return !IsWindowVisible(FindCrossWindow(t.serial, " Weighted Gaze Point")) &&
                                              !IsWindowVisible(FindCrossWindow(t.serial, " Left Gaze Point")) &&
                                              !IsWindowVisible(FindCrossWindow(t.serial, " Right Gaze Point"));
                                   }));

    // A cross switched off closes within a pass.
    SetFlags(t.id, {{"DeviceDisplayGazePointLeft", false}});
    EXPECT_TRUE(RequestFramesUntil(t.id, [&] { return FindCrossWindow(t.serial, " Left Gaze Point") == nullptr; }));

    ASSERT_EQ(NBDevice_Stop(t.id), NB_OK);
    EXPECT_TRUE(GoneSoon([&] { return FindDisplayWindow(t.serial); }));
    EXPECT_TRUE(GoneSoon([&] { return FindCrossWindow(t.serial, " Weighted Gaze Point"); }));
    EXPECT_TRUE(GoneSoon([&] { return FindCrossWindow(t.serial, " Right Gaze Point"); }));
    EXPECT_TRUE(GoneSoon([&] { return FindWakeWindow(t.serial); }));
}

TEST_P(TrackerWindows, ADigitKeyInTheDisplayWindowBecomesTheTrackersDownsampleScale)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    SetFlags(t.id, {{"DeviceDisplayWindowEnabled", true}});
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    ASSERT_TRUE(RequestFramesUntil(t.id, [&] { return IsWindowVisible(FindDisplayWindow(t.serial)) != FALSE; }));
    ASSERT_TRUE(PostMessageA(FindDisplayWindow(t.serial), WM_KEYDOWN, '3', 0));
    // The tracker's own parameters, since other messages of the same kind may follow the one with the scale.
    EXPECT_TRUE(RequestFramesUntil(t.id,
                                   [&]
                                   {
                                       const auto parameters = t.tracker->Parameters();
                                       const auto found = parameters.find("DeviceDownsampleScaleFactor");
                                       return found != parameters.end() && std::stod(found->second) == 3.0;
                                   }));
    const NBSettingsId exported = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(exported, "DeviceDownsampleScaleFactor", "0"), NB_OK);
    EXPECT_TRUE(RequestFramesUntil(t.id,
                                   [&]
                                   {
                                       return NBDevice_ExportSettings(t.id, exported) == NB_OK &&
                                              std::stod(ValueText(exported, "DeviceDownsampleScaleFactor")) == 3.0;
                                   }));
}

using TrackerWindowCyclesSerial = TrackerWindows;

TEST_P(TrackerWindowCyclesSerial, SwitchingAllWindowsAHundredTimesLeavesNoThreadHandleOrGdiObjectBehind)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    ASSERT_TRUE(RequestFramesUntil(t.id, [&] { return FindWakeWindow(t.serial) != nullptr; }));
    const auto open = [&]
    {
        return FindDisplayWindow(t.serial) != nullptr && FindCrossWindow(t.serial, " Weighted Gaze Point") &&
               FindCrossWindow(t.serial, " Left Gaze Point") && FindCrossWindow(t.serial, " Right Gaze Point");
    };
    const auto closed = [&]
    {
        return !FindDisplayWindow(t.serial) && !FindCrossWindow(t.serial, " Weighted Gaze Point") &&
               !FindCrossWindow(t.serial, " Left Gaze Point") && !FindCrossWindow(t.serial, " Right Gaze Point");
    };
    // The first rounds make what the library and the system keep for the process (GDI+ among it); later rounds
    // must not add.
    for (int i = 0; i < kWarmUpRounds; ++i)
    {
        SetEveryWindow(t.id, true);
        ASSERT_TRUE(RequestFramesUntil(t.id, open));
        SetEveryWindow(t.id, false);
        ASSERT_TRUE(RequestFramesUntil(t.id, closed));
    }
    const ProcessResources before = CountProcessResources();
    for (int i = 0; i < 100 && !HasFailure(); ++i)
    {
        SetEveryWindow(t.id, true);
        EXPECT_TRUE(RequestFramesUntil(t.id, open)) << i;
        SetEveryWindow(t.id, false);
        EXPECT_TRUE(RequestFramesUntil(t.id, closed)) << i;
    }
    EXPECT_TRUE(ComesBackTo(before));
}

/// Holds window threads inside their message loops, as a window that hangs would be, until released.
class HeldWindowThreads
{
public:
    HeldWindowThreads() { s_release = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~HeldWindowThreads()
    {
        Release();
        for (const HHOOK hook : m_hooks)
            UnhookWindowsHookEx(hook);
        CloseHandle(s_release);
        s_release = nullptr;
    }
    HeldWindowThreads(const HeldWindowThreads&) = delete;
    HeldWindowThreads& operator=(const HeldWindowThreads&) = delete;

    /// Holds the thread of `window` at its next message; false when it did not get there within ten seconds.
    bool Hold(HWND window)
    {
        const HHOOK hook =
            SetWindowsHookExA(WH_GETMESSAGE, HoldOnMessage, nullptr, GetWindowThreadProcessId(window, nullptr));
        if (hook == nullptr)
            return false;
        m_hooks.push_back(hook);
        const int before = s_held.load();
        PostMessageA(window, WM_NULL, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (s_held.load() == before)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Sleep(2);
        }
        return true;
    }
    void Release() { SetEvent(s_release); }

private:
    static LRESULT CALLBACK HoldOnMessage(int code, WPARAM wParam, LPARAM lParam)
    {
        ++s_held;
        WaitForSingleObject(s_release, INFINITE);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline std::atomic<int> s_held{0};
    static inline HANDLE s_release = nullptr;
    std::vector<HHOOK> m_hooks;
};

using StuckTrackerWindows = TrackerWindows;

TEST_P(StuckTrackerWindows, AStopWaitsForEachHangingWindowOnceAndSucceeds)
{
    const PluggedTracker t = Plug(LeftEyeSample());
    SetEveryWindow(t.id, true);
    ASSERT_EQ(NBDevice_Start(t.id), NB_OK);
    const auto windows = [&]
    {
        return std::vector<HWND>{FindDisplayWindow(t.serial), FindCrossWindow(t.serial, " Weighted Gaze Point"),
                                 FindCrossWindow(t.serial, " Left Gaze Point"),
                                 FindCrossWindow(t.serial, " Right Gaze Point"), FindWakeWindow(t.serial)};
    };
    ASSERT_TRUE(RequestFramesUntil(t.id, [&] { return std::ranges::count(windows(), nullptr) == 0; }));

    HeldWindowThreads held;
    for (const HWND window : windows())
        ASSERT_TRUE(held.Hold(window));
    // Every window is given up after its own wait, well within the time that a stop waits for the device.
    EXPECT_EQ(NBDevice_Stop(t.id), NB_OK);
    held.Release();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::ranges::count(windows(), nullptr) != 5 && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    EXPECT_EQ(std::ranges::count(windows(), nullptr), 5) << "the released windows close themselves";
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TrackerWindows, kBothTransports, TransportName);
INSTANTIATE_TEST_SUITE_P(BothTransports, TrackerWindowCyclesSerial, kBothTransports, TransportName);
// What a window does does not depend on the transport.
INSTANTIATE_TEST_SUITE_P(WinUsb, StuckTrackerWindows, ::testing::Values(sim::SimTransport::WinUsb), TransportName);
} // namespace
} // namespace VDNB2::test
