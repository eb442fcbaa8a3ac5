// The wake window against the real window system, with simulated trackers behind the cameras and recorders in
// place of the power and input calls: from the tracker's reports to the power calls, and from the system's power
// events to the tracker's messages.
#include "camera/usb/UsbIncomingRecords.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/UsbMessageId.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/Log.h"
#include "power/Dormex.h"
#include "support/PowerStandIns.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"
#include "support/sim/SimulatedTracker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

namespace VDNB2
{
namespace
{
using namespace std::chrono_literals;
namespace SimId = sim::SimId;

// The window's private messages as raw numbers just above WM_APP (0x8000), the range the system
// leaves to applications. Tests send and post them straight to the window procedure, so the values
// have to agree with those the window handles.
constexpr UINT kDestroy = 0x8001;
constexpr UINT kSleep = 0x8002;
constexpr UINT kWake = 0x8003;
constexpr UINT kDisable = 0x8004;
constexpr UINT kEnable = 0x8005;
constexpr UINT kThreadReady = 0x800A;
// With ES_CONTINUOUS the state belongs to the calling thread and lasts until that thread's next
// continuous call, which is why the tests also check which thread set it.
constexpr uint32_t kKeepAway = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED;
// Without ES_CONTINUOUS the call resets the idle timers once and leaves a continuous state set
// earlier untouched.
constexpr uint32_t kResetIdleTimers = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
// Absolute moves use coordinates from 0 to 65535 across the display whatever its resolution, so
// {0, 0} and {65535, 65535} are opposite corners.
constexpr uint32_t kAbsoluteMove = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
constexpr auto kPatience = 10s; ///< how long a test waits for what must come

// Polls on the test's thread every 5 ms. The condition is tested before the clock, so it runs at
// least once and a condition that already holds costs no sleep. It reads what other threads write,
// so it may use only what can be read while they run.
template <typename Condition> bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Has to give the same name as the window thread registers. Otherwise FindWakeWindow finds
// nothing, and ClassIsRegistered says false at once, which would let the waits for the class to go
// pass without proof.
std::string ClassName(const std::string& serial)
{
    return "Nimbra2_Dormex_Class_" + serial;
}

/// A serial number of this process's own: the tests of one run share the display, where a window of the
/// same name in another process would be found too.
std::string Serial(int tracker)
{
    // For example, process 4321 and tracker 1 give "WAKE4321X1". The same number comes back in
    // every test of one process, so a test must not leave its window or class behind for the next.
    return "WAKE" + std::to_string(GetCurrentProcessId()) + "X" + std::to_string(tracker);
}

// Travels through EnumWindows as its LPARAM. The enumeration is over when EnumWindows returns, so
// the search can live on the caller's stack.
struct WindowSearch
{
    std::string className;
    HWND except = nullptr;
    HWND found = nullptr;
};

// TRUE continues the enumeration and FALSE ends it, so the first match wins. The process is
// compared as well as the class name, because EnumWindows shows the windows of all processes on
// the desktop.
BOOL CALLBACK MatchWakeWindow(HWND window, LPARAM searchParameter)
{
    auto& search = *reinterpret_cast<WindowSearch*>(searchParameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    std::array<char, 256> name{};
    if (process != GetCurrentProcessId() || GetClassNameA(window, name.data(), static_cast<int>(name.size())) == 0 ||
        search.className != name.data() || window == search.except)
        return TRUE;
    search.found = window;
    return FALSE;
}

/// This process's wake window for the tracker; null when there is none. (Asks nothing of the window's thread,
/// unlike a search by title.)
HWND FindWakeWindow(const std::string& serial, HWND except = nullptr)
{
    WindowSearch search{ClassName(serial), except};
    // EnumWindows also returns FALSE when the callback ends it early, so its result says nothing
    // here. The search's `found` tells the outcome and stays null without a match.
    EnumWindows(MatchWakeWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A class cannot be unregistered while a window of it exists, so once this turns false the windows
// of that class are gone too. The lookup is by module, hence the handle of the executable itself.
bool ClassIsRegistered(const std::string& serial)
{
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    return GetClassInfoExA(GetModuleHandleA(nullptr), ClassName(serial).c_str(), &info) != FALSE;
}

// Gives 0 for a window that no longer exists, so tests that need the thread after a stop ask for
// it beforehand.
uint32_t ThreadOf(HWND window)
{
    return GetWindowThreadProcessId(window, nullptr);
}

/// The ids of this process's threads.
std::set<DWORD> ThreadIds()
{
    std::set<DWORD> ids;
    // A thread snapshot covers the whole system whatever process id is passed, so the loop has to
    // pick out this process's threads itself.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

/// Waits until every thread of this process that is not among `before` has ended.
bool NewThreadsEnd(const std::set<DWORD>& before)
{
    // Only threads alive at this moment are collected. One that has already ended is either not
    // listed or cannot be opened, and in both cases there is nothing left to wait for.
    std::vector<HANDLE> threads;
    for (const DWORD id : ThreadIds())
        if (before.count(id) == 0)
            if (const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id))
                threads.push_back(thread);
    // WaitForMultipleObjects fails for a count of zero, so an empty list is handled apart. It also
    // takes at most 64 handles, which limits how many new threads this helper can wait for.
    const DWORD waited = threads.empty()
                             ? WAIT_OBJECT_0
                             : WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                                      static_cast<DWORD>(std::chrono::milliseconds(kPatience).count()));
    for (const HANDLE thread : threads)
        CloseHandle(thread);
    // When all handles are waited for, success is any value from WAIT_OBJECT_0 up to the count
    // less one; a timeout (258) or a failure lies above. For two threads 0 and 1 pass. For none, 0
    // < 0 is false, so the empty case needs its own test.
    return waited < WAIT_OBJECT_0 + threads.size() || threads.empty();
}

// The window procedure runs on the window's own thread, and the answer comes back only when it has
// finished, so a test can check the effects right after the call without polling. A timeout also
// gives 0, which is a valid answer to several messages; the expectation inside tells the two
// apart.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result), 0)
        << "message " << message << " was not answered";
    return static_cast<LRESULT>(result);
}

/// A power-setting record of one 32-bit value, as the system hands it to WM_POWERBROADCAST.
class PowerSetting
{
public:
    // The value's four bytes are copied in whatever `dataLength` says, so a test can build a
    // record whose stated length does not fit its content.
    PowerSetting(const GUID& setting, DWORD value, DWORD dataLength = sizeof(DWORD))
    {
        auto* record = reinterpret_cast<POWERBROADCAST_SETTING*>(m_bytes.data());
        record->PowerSetting = setting;
        record->DataLength = dataLength;
        std::memcpy(record->Data, &value, sizeof value);
    }
    // Points into this object. With a sent message a local record is enough; with a posted one the
    // object has to live until the window has taken the message from its queue.
    LPARAM Get() const { return reinterpret_cast<LPARAM>(m_bytes.data()); }

private:
    // POWERBROADCAST_SETTING declares only one byte of data at its end, so room for the whole
    // value is added. The alignment makes the cast to the structure valid.
    alignas(8) std::array<unsigned char, sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)> m_bytes{};
};

LRESULT Broadcast(HWND window, WPARAM event, LPARAM setting = 0)
{
    return Send(window, WM_POWERBROADCAST, event, setting);
}

// The display states are 0 for off, 1 for on and 2 for dimmed. Broadcast waits for the window's
// answer, so the record may stay on this stack.
LRESULT Display(HWND window, DWORD state)
{
    const PowerSetting setting(GUID_CONSOLE_DISPLAY_STATE, state);
    return Broadcast(window, PBT_POWERSETTINGCHANGE, setting.Get());
}

/// A simulated tracker that sends only what a test asks for, and its streaming camera.
struct Tracker
{
    std::string serial;
    sim::PluggedSimTracker plugged;
    // Declared after `plugged` and so destroyed before it: the camera shuts down while its
    // simulated tracker is still there to answer.
    std::unique_ptr<VDCamera_Smart> camera;

    sim::SimulatedTracker& Sim() const { return *plugged.tracker; }
    // A running count, so a test that waits for one more message reads it before it causes that
    // message.
    uint64_t Count(uint64_t id) const { return plugged.tracker->MessageCount(id); }
    void Report(DormexReportCode code) const
    {
        // A failed ASSERT leaves only this method, not the calling test, which then goes on and
        // fails at its next wait.
        ASSERT_TRUE(plugged.tracker->EmitDormexReport(static_cast<uint32_t>(code)));
    }
};

class WakeWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // In place before any window starts, and new for each test, so counts of calls start from
        // zero.
        m_power.emplace();
        Bus().RemoveAll();
    }
    void TearDown() override
    {
        // Each Dormex was given a raw pointer to its tracker's camera, so the windows stop before
        // the trackers are destroyed.
        m_dormex.clear();
        m_trackers.clear();
        Bus().RemoveAll();
    }

    static sim::SimUsbBus& Bus() { return sim::SimUsbBus::Instance(); }

    // The trackers are held by pointer, so the reference returned stays valid when a later call
    // makes the vector grow.
    Tracker& AddTracker(const std::string& serial)
    {
        Tracker& tracker = *m_trackers.emplace_back(std::make_unique<Tracker>());
        tracker.serial = serial;
        tracker.plugged = sim::PlugSimulatedTracker(Bus(), {sim::SimTransport::WinUsb, serial, 0});
        tracker.plugged.tracker->SetStream({0.0, 0.0, false});
        VDCamera_Smart enumerator("USB Camera", nullptr);
        std::vector<DeviceDescriptor> descriptors(4);
        uint32_t count = 4;
        EXPECT_TRUE(enumerator.Enumerate(descriptors.data(), &count));
        tracker.camera = std::make_unique<VDCamera_Smart>("USB Camera", serial.c_str());
        EXPECT_TRUE(tracker.camera->Start());
        EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Streaming);
        return tracker;
    }

    /// Starts the tracker's wake window and waits until it has reported its state to the tracker: the window
    /// then follows the power settings and the camera posts to it.
    HWND StartWindow(Tracker& tracker)
    {
        // Read before the start. Read afterwards, it could already include the new window's
        // report, and the wait would then be for a second one that does not come.
        const uint64_t reports = tracker.Count(SimId::WakeWindowStatus);
        Dormex& dormex = *m_dormex.emplace_back(std::make_unique<Dormex>(tracker.serial, tracker.camera.get()));
        EXPECT_TRUE(dormex.Start());
        EXPECT_TRUE(tracker.Sim().WaitForMessageCount(SimId::WakeWindowStatus, reports + 1, kPatience));
        // Null if no window came up, so callers check it. If an older window of the same tracker
        // is still there, this may return that one; such a test searches for itself and names the
        // window to leave out.
        return FindWakeWindow(tracker.serial);
    }

    test::PowerStandIns& Power() { return *m_power; }

    // Declared first and so destroyed last, after the windows and cameras that may still make
    // calls into it.
    std::optional<test::PowerStandIns> m_power;
    std::vector<std::unique_ptr<Tracker>> m_trackers;
    std::vector<std::unique_ptr<Dormex>> m_dormex;
};

TEST_F(WakeWindow, IsHiddenNamedAfterTheTrackerAndFollowsFourPowerSettings)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    std::array<wchar_t, 64> title{};
    // Reads the title without sending the window a message, so the check does not depend on the
    // window's thread.
    InternalGetWindowText(window, title.data(), static_cast<int>(title.size()));
    EXPECT_EQ(std::wstring(title.data()), std::wstring(tracker.serial.begin(), tracker.serial.end()));
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), ClassName(tracker.serial).c_str(), &info));
    ASSERT_NE(info.lpszMenuName, nullptr);
    EXPECT_STREQ(info.lpszMenuName, "MainMenu");
    EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));

    const std::vector<test::NotificationRecord> notifications = Power().Notifications();
    ASSERT_EQ(notifications.size(), 4u);
    // The order of registration counts too: each record is compared with the name at the same
    // index.
    const char* const order[] = {"ACDC_POWER_SOURCE", "SYSTEM_AWAYMODE", "ALLOW_AWAYMODE", "CONSOLE_DISPLAY_STATE"};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(notifications[i].setting, order[i]);
        EXPECT_EQ(notifications[i].recipient, window);
        EXPECT_EQ(notifications[i].flags, static_cast<uint32_t>(DEVICE_NOTIFY_WINDOW_HANDLE));
        EXPECT_FALSE(notifications[i].unregistered);
    }
    EXPECT_EQ(tracker.Count(SimId::WakeWindowStatus), 1u);
    EXPECT_TRUE(Power().Requests().empty()) << "the feature waits for the tracker";
}

TEST_F(WakeWindow, TrackerReportsBecomePowerCallsOnTheWindowThread)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);
    const uint32_t windowThread = ThreadOf(window);
    // If both were the same thread, the later checks that the power calls come from the window's
    // thread would prove nothing.
    ASSERT_NE(windowThread, GetCurrentThreadId());
    Power().SetCursor(300, 200);

    tracker.Report(DormexReportCode::Enabled);
    // Waits for the execution state, not the request. The request is then read without a further
    // wait, so it has to be made before the state is set.
    ASSERT_TRUE(Eventually([&] { return !Power().ContinuousStates().empty(); }));
    std::vector<test::PowerRequestRecord> requests = Power().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, L"KeepSystemActive");
    EXPECT_EQ(requests[0].awayModeSets, 1);
    EXPECT_EQ(Power().ContinuousStates(),
              (std::map<uint32_t, uint32_t>{{windowThread, ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED}}));

    tracker.Report(DormexReportCode::SleepEvent);
    ASSERT_TRUE(Eventually([&] { return !Power().Suspends().empty(); }));
    const test::SuspendCall suspend = Power().Suspends()[0];
    EXPECT_FALSE(suspend.hibernate || suspend.force || suspend.wakeupEventsDisabled);

    // Disabled while asleep: the display is woken, the request withdrawn, and the system may sleep again.
    tracker.Report(DormexReportCode::Disabled);
    ASSERT_TRUE(Eventually([&] { return Power().Inputs().size() == 2; }));
    EXPECT_EQ(Power().Inputs(),
              (std::vector<test::MouseInputRecord>{{0, 0, kAbsoluteMove}, {65535, 65535, kAbsoluteMove}}));
    // A wait of its own, because the two corner moves can be recorded before the pointer is put
    // back.
    ASSERT_TRUE(Eventually([&] { return Power().CursorMoves().size() == 1; }));
    EXPECT_EQ(Power().CursorMoves()[0], std::make_pair(300, 200)) << "the pointer goes back";
    // Read without another wait, as are the continuous states below, so the test relies on the
    // pointer's return being the last step of the disabling.
    requests = Power().Requests();
    EXPECT_EQ(requests[0].awayModeClears, 1);
    EXPECT_TRUE(requests[0].closed);
    EXPECT_EQ(requests[0].threads, std::set<uint32_t>{windowThread});
    EXPECT_TRUE(Power().ContinuousStates().empty());
    EXPECT_EQ(Power().StrayCloses(), 0);
    EXPECT_EQ(Power().Suspends().size(), 1u);
}

TEST_F(WakeWindow, ReportsThatCameBeforeTheWindowAreHandledWithTheNextDataMessage)
{
    Tracker& tracker = AddTracker(Serial(1));
    tracker.Report(DormexReportCode::Enabled);
    ASSERT_NE(StartWindow(tracker), nullptr);
    // The window's arrival alone does not act on the stored report. The record sent next does,
    // since it brings the data callback round again, now with a window to post to.
    EXPECT_TRUE(Power().Requests().empty());
    ASSERT_TRUE(tracker.Sim().EmitTrackingRecord());
    EXPECT_TRUE(Eventually([&] { return Power().Requests().size() == 1; }));
}

TEST_F(WakeWindow, SleepAndWakeFollowTheFeature)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);
    Power().SetCursor(17, 23);

    // The answer is a status: 4 means refused because the feature is off, 0 that all went well. A
    // refused sleep must not count as asleep, which the wake after it shows by sending no mouse
    // input.
    EXPECT_EQ(Send(window, kSleep), 4) << "not enabled";
    EXPECT_EQ(Send(window, kWake), 0);
    EXPECT_TRUE(Power().Suspends().empty());
    EXPECT_TRUE(Power().Inputs().empty()) << "not asleep: nothing to wake";

    EXPECT_EQ(Send(window, kEnable), 0);
    EXPECT_EQ(Send(window, kEnable), 0);
    ASSERT_EQ(Power().Requests().size(), 1u) << "one request however often it is enabled";
    EXPECT_EQ(Power().Requests()[0].awayModeSets, 1);
    // The second enabling adds no request but does set the thread's state again, so two calls with
    // these flags are expected beside the single request.
    int keepAwayCalls = 0;
    for (const test::ExecutionStateCall& call : Power().ExecutionStates())
        keepAwayCalls += call.flags == kKeepAway && call.thread == ThreadOf(window) ? 1 : 0;
    EXPECT_EQ(keepAwayCalls, 2);

    EXPECT_EQ(Send(window, kSleep), 0);
    EXPECT_EQ(Power().Suspends().size(), 1u);
    const std::size_t statesBeforeWake = Power().ExecutionStates().size();
    EXPECT_EQ(Send(window, kWake), 0);
    EXPECT_EQ(Power().Inputs(),
              (std::vector<test::MouseInputRecord>{{0, 0, kAbsoluteMove}, {65535, 65535, kAbsoluteMove}}));
    EXPECT_EQ(Power().CursorMoves(), (std::vector<std::pair<int32_t, int32_t>>{{17, 23}}));
    // Exactly one more call, and one without ES_CONTINUOUS, so waking the display does not replace
    // the state that keeps the system in away mode.
    ASSERT_EQ(Power().ExecutionStates().size(), statesBeforeWake + 1);
    EXPECT_EQ(Power().ExecutionStates().back().flags, kResetIdleTimers);
    EXPECT_EQ(Send(window, kWake), 0);
    EXPECT_EQ(Power().Inputs().size(), 2u) << "awake already";
}

TEST_F(WakeWindow, DisplayChangesReachTheTrackerOnlyWhenTheyConcernTheFeature)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);

    // The window answers TRUE whether or not it tells the tracker, so only the message counts show
    // what was passed on.
    EXPECT_EQ(Display(window, 0), TRUE);
    EXPECT_EQ(tracker.Count(SimId::DisplayOff), 0u) << "the feature is off";
    Send(window, kEnable);
    EXPECT_EQ(Display(window, 0), TRUE);
    EXPECT_EQ(tracker.Count(SimId::DisplayOff), 1u);
    EXPECT_EQ(Display(window, 2), TRUE) << "dimmed";
    EXPECT_EQ(Display(window, 1), TRUE);
    EXPECT_EQ(tracker.Count(SimId::DisplayOnWhileAsleep), 0u) << "not put to sleep by the window";
    Send(window, kSleep);
    EXPECT_EQ(Display(window, 1), TRUE);
    EXPECT_EQ(tracker.Count(SimId::DisplayOnWhileAsleep), 1u);
    EXPECT_EQ(tracker.Count(SimId::DisplayOff), 1u);

    // Records that are not the four settings' 32-bit values are left to the system.
    const PowerSetting shortRecord(GUID_CONSOLE_DISPLAY_STATE, 0, 1);
    // The record's value is 0, which would read as "display off". The feature is on by now, so the
    // count checked at the end would rise to 2 if the window ignored the stated length of 1.
    Broadcast(window, PBT_POWERSETTINGCHANGE, shortRecord.Get());
    constexpr GUID kOtherSetting = {0x0b0c0d0e, 0x1a1b, 0x2a2b, {1, 2, 3, 4, 5, 6, 7, 8}};
    const PowerSetting otherSetting(kOtherSetting, 0);
    Broadcast(window, PBT_POWERSETTINGCHANGE, otherSetting.Get());
    // A setting change without a record: the window has to test for null before it reads the
    // setting's id.
    Broadcast(window, PBT_POWERSETTINGCHANGE, 0);
    const PowerSetting battery(GUID_ACDC_POWER_SOURCE, 1);
    EXPECT_EQ(Broadcast(window, PBT_POWERSETTINGCHANGE, battery.Get()), TRUE);
    EXPECT_EQ(tracker.Count(SimId::DisplayOff), 1u);
}

TEST_F(WakeWindow, SuspendStopsTheCameraAndResumeMakesTheNextGrabReconnect)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(Broadcast(window, PBT_APMSUSPEND), TRUE) << "with the feature off";
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Closed);
    EXPECT_TRUE(tracker.Sim().WaitForStreaming(false, kPatience));

    // Taken while the camera is closed, so the difference after the grab counts only the
    // reconnect.
    const uint64_t starts = tracker.Count(SimId::StartStreaming);
    EXPECT_EQ(Broadcast(window, PBT_APMRESUMEAUTOMATIC), TRUE);
    CVdMetaImage frame(640, 480, false);
    // The first grab after the resume spends its call on reconnecting and returns no frame. The
    // second succeeds because a record is sent in between.
    EXPECT_FALSE(tracker.camera->GrabFrame(frame)) << "the grab reconnects";
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Streaming);
    EXPECT_EQ(tracker.Count(SimId::StartStreaming), starts + 1);
    ASSERT_TRUE(tracker.Sim().EmitTrackingRecord());
    EXPECT_TRUE(tracker.camera->GrabFrame(frame));

    Send(window, kEnable);
    EXPECT_EQ(Broadcast(window, PBT_APMSUSPEND), TRUE) << "with the feature on";
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Closed);
}

TEST_F(WakeWindow, FailedRegistrationsAreReportedAndLogged)
{
    test::TempFolder folder;
    const std::string logPath = folder.File("wake.log");
    ASSERT_TRUE(LogStart(logPath.c_str(), 1 << 20, 1, false));
    // Set before the window starts, because the registrations are made as the window comes up.
    Power().SetNotificationsFail(true);
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr) << "the window goes on without them";
    // All four registrations fail but the status holds a single code, that of the last failure.
    // The four log lines below show that the earlier ones happened too.
    EXPECT_EQ(Send(window, kThreadReady), 16) << "the display state's failure is the last";
    EXPECT_TRUE(Power().Notifications().empty());
    EXPECT_EQ(Send(window, kSleep), 4);
    // Stops the window before the log is closed, so that the lines about its destruction are still
    // written.
    m_dormex.clear();
    LogStop();

    std::stringstream text;
    // Joins all files in the folder instead of assuming one name. The search below tests only that
    // each line is present, not the order.
    for (const std::string& name : test::ListFolder(folder.Path()))
        text << std::ifstream(folder.File(name)).rdbuf();
    for (const char* line : {
             "WindowThread, Starting thread",
             "SetupPowerSettingNotifications, DORMEX_ERR_POWER_SOURCE_NOTIFY_REGISTRATION error",
             "SetupPowerSettingNotifications, DORMEX_ERR_AWAY_MODE_NOTIFY_REGISTRATION error",
             "SetupPowerSettingNotifications, DORMEX_ERR_ALLOW_AWAY_MODE_NOTIFY_REGISTRATION error",
             "SetupPowerSettingNotifications, DORMEX_ERR_CONSOLE_DISPLAY_NOTIFY_REGISTRATION error",
             "WndProc, UWM_DORMEX_THREAD_READY received, status is 16",
             "WndProc, UWM_DORMEX_STATUS received",
             "DormexCallback, Option 3",
             "Dormex::WndProc, ERROR - Not enabled for sleep mode",
             "WndProc, UWM_DORMEX_DESTROY received",
             "WndProc, WM_DESTROY received",
         })
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

TEST_F(WakeWindow, AClassThatCannotBeRegisteredEndsTheThreadWithoutAWindowAndIsNotLoggedAsOne)
{
    test::TempFolder folder;
    const std::string logPath = folder.File("wake.log");
    ASSERT_TRUE(LogStart(logPath.c_str(), 1 << 20, 1, false));
    Tracker& tracker = AddTracker(Serial(1));
    // A class of the same name in the same module stands in the way of the window thread's registration.
    const std::string className = ClassName(tracker.serial);
    WNDCLASSEXA taken{};
    taken.cbSize = sizeof taken;
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = className.c_str();
    // Registering a name twice in one module fails, so the window thread's own registration will
    // fail after this.
    ASSERT_NE(RegisterClassExA(&taken), 0);

    const std::set<DWORD> before = ThreadIds();
    Dormex& dormex = *m_dormex.emplace_back(std::make_unique<Dormex>(tracker.serial, tracker.camera.get()));
    // The start still succeeds: the registration happens later, on the new thread, and its failure
    // shows only in that thread's ending.
    ASSERT_TRUE(dormex.Start());
    EXPECT_TRUE(NewThreadsEnd(before)) << "the window thread ends by itself";
    EXPECT_EQ(FindWakeWindow(tracker.serial), nullptr);
    m_dormex.clear();
    LogStop();
    EXPECT_TRUE(ClassIsRegistered(tracker.serial)) << "the class that stood in the way is left alone";
    // The class is the test's own and goes here. Left behind, it would block the next test in this
    // process that uses the same serial number.
    UnregisterClassA(className.c_str(), GetModuleHandleA(nullptr));

    const std::string log = test::ReadFileBytes(logPath).value_or("");
    EXPECT_NE(log.find("WindowThread, Starting thread"), std::string::npos) << log;
    EXPECT_EQ(log.find("CreateWindowEx"), std::string::npos) << log;
}

TEST_F(WakeWindow, AStopEndsEverythingAndAStartWorksAgain)
{
    Tracker& tracker = AddTracker(Serial(1));
    {
        Dormex stoppedAtOnce(tracker.serial, tracker.camera.get());
        ASSERT_TRUE(stoppedAtOnce.Start());
        stoppedAtOnce.Stop();
        // A thread that took longer than the stop's wait ends itself as soon as it has its window.
        EXPECT_TRUE(Eventually([&] { return !ClassIsRegistered(tracker.serial); })) << "a stop before the window";
        EXPECT_EQ(FindWakeWindow(tracker.serial), nullptr);
    }
    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE(run);
        const HWND window = StartWindow(tracker);
        ASSERT_NE(window, nullptr);
        tracker.Report(DormexReportCode::Enabled);
        ASSERT_TRUE(Eventually([&] { return Power().Requests().size() == static_cast<std::size_t>(run); }));
        ASSERT_TRUE(Eventually([&] { return !Power().ContinuousStates().empty(); }));
        // Taken while the window lives, because its handle no longer leads to a thread after the
        // stop.
        const uint32_t windowThread = ThreadOf(window);

        m_dormex.back()->Stop();
        // The class goes after the window, once its thread has done all else (at once, but for a slow machine).
        ASSERT_TRUE(Eventually([&] { return !ClassIsRegistered(tracker.serial); }));
        EXPECT_FALSE(IsWindow(window));
        for (const test::NotificationRecord& notification : Power().Notifications())
            EXPECT_TRUE(notification.unregistered);
        const test::PowerRequestRecord request = Power().Requests().back();
        EXPECT_TRUE(request.closed);
        EXPECT_EQ(request.threads, std::set<uint32_t>{windowThread}) << "only the window thread touches it";
        EXPECT_TRUE(Power().ContinuousStates().empty());
        m_dormex.clear();
    }
    EXPECT_EQ(Power().StrayCloses(), 0);

    // The camera no longer posts to a window that went: a report now waits for the next one.
    tracker.Report(DormexReportCode::Enabled);
    ASSERT_NE(StartWindow(tracker), nullptr);
    ASSERT_TRUE(tracker.Sim().EmitTrackingRecord());
    // Three requests from the runs above and one from this window. The window stopped at once made
    // none.
    EXPECT_TRUE(Eventually([&] { return Power().Requests().size() == 4; }));
}

/// What this process holds: threads, kernel handles and top-level windows.
struct ProcessResources
{
    int threads = 0;
    int handles = 0;
    int windows = 0;
    bool operator==(const ProcessResources&) const = default;
};

int CountThreads()
{
    int threads = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        threads += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return threads;
}

// The system's list of every open handle (GetProcessHandleCount tells nothing under Wine).
int CountHandles()
{
    // Mirrors the layout of the system's record, so the order and width of the fields matter. A
    // wrong size would shift every entry after the first.
    struct HandleEntry
    {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT value;
        void* object;
        ULONG access;
    };
    using QueryFunction = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    constexpr int kSystemHandleInformation = 16;
    const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return -1;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    // Any failure is taken to mean that the buffer is too small. It doubles from 1 MiB up to 256
    // MiB; a failure at that size gives -1. Every size needs a fresh query, since the list changes
    // between calls.
    while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) != 0)
    {
        if (buffer.size() >= (1u << 28))
            return -1;
        buffer.resize(buffer.size() * 2);
    }
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    // The count is 32 bits wide, but the entries start at the next pointer boundary: offset 8 in a
    // 64-bit process, 4 in a 32-bit one.
    const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(void*));
    int handles = 0;
    for (ULONG i = 0; i < count; ++i)
        handles += entries[i].process == GetCurrentProcessId() ? 1 : 0;
    return handles;
}

BOOL CALLBACK CountOwnWindow(HWND window, LPARAM count)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    *reinterpret_cast<int*>(count) += process == GetCurrentProcessId() ? 1 : 0;
    return TRUE;
}

ProcessResources MeasureResources()
{
    ProcessResources resources;
    resources.threads = CountThreads();
    resources.handles = CountHandles();
    // Counts top-level windows only, since those are what EnumWindows visits.
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&resources.windows));
    return resources;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& r)
{
    return out << r.threads << " threads, " << r.handles << " handles, " << r.windows << " windows";
}

// Reads the system's list of every process's handles, which is slow and changes fast while other programs run.
class WakeWindowSerial : public WakeWindow
{
};

TEST_F(WakeWindowSerial, AHundredStartsAndStopsLeaveNothingBehind)
{
    Tracker& tracker = AddTracker(Serial(1));
    // A failed ASSERT here leaves only the lambda, so the remaining cycles still run.
    auto cycle = [&]
    {
        ASSERT_NE(StartWindow(tracker), nullptr);
        m_dormex.clear();
    };
    for (int i = 0; i < 3; ++i)
        cycle(); // what the first windows of a process set up for good
    const ProcessResources before = MeasureResources();
    for (int i = 0; i < 100; ++i)
        cycle();
    // An uncountable list gives -1 both times, which would compare as equal, so the first
    // measurement has to be a real one.
    ASSERT_GT(before.handles, 0) << "the handles can be counted";
    // Each stop waits for its thread, but a slow machine may let one run out beyond it.
    EXPECT_TRUE(Eventually([&] { return MeasureResources() == before; }))
        << before << " before, now " << MeasureResources();
    EXPECT_EQ(FindWakeWindow(tracker.serial), nullptr);
}

TEST_F(WakeWindow, EveryTrackerGetsItsOwnWindow)
{
    Tracker& first = AddTracker(Serial(1));
    Tracker& second = AddTracker(Serial(2));
    const HWND firstWindow = StartWindow(first);
    const HWND secondWindow = StartWindow(second);
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    EXPECT_NE(firstWindow, secondWindow);
    EXPECT_EQ(Power().Notifications().size(), 8u);

    first.Report(DormexReportCode::Enabled);
    second.Report(DormexReportCode::Enabled);
    ASSERT_TRUE(Eventually([&] { return Power().Requests().size() == 2; }));
    // Two requests and exactly the two window threads: each window made its own request, and
    // neither thread served both.
    std::set<uint32_t> threads;
    for (const test::PowerRequestRecord& request : Power().Requests())
        threads.insert(request.madeOnThread);
    EXPECT_EQ(threads, (std::set<uint32_t>{ThreadOf(firstWindow), ThreadOf(secondWindow)}));

    // Stopping one leaves the other at work.
    m_dormex.front()->Stop();
    EXPECT_EQ(Display(secondWindow, 0), TRUE);
    EXPECT_EQ(second.Count(SimId::DisplayOff), 1u);
    EXPECT_EQ(first.Count(SimId::DisplayOff), 0u);
}

TEST_F(WakeWindow, AWindowThatIsStuckAtTheStopEndsItsFeatureItselfAndCallsTheCameraNoMore)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);
    const uint32_t windowThread = ThreadOf(window);
    EXPECT_EQ(Send(window, kEnable), 0);
    Power().HoldSuspend();
    // Posted, because a sent message would wait for the very call that is being held.
    ASSERT_TRUE(PostMessageA(window, kSleep, 0, 0));
    ASSERT_TRUE(Eventually([&] { return Power().Suspends().size() == 1; })) << "the window thread waits in it";
    // The window reads this record only after the suspend is released, so it has to stay alive
    // until the window is gone.
    const PowerSetting displayOff(GUID_CONSOLE_DISPLAY_STATE, 0);
    // This and the next message queue up behind the held call. They reach the window only after
    // the stop, when it may no longer touch the camera; the last two checks show whether it did.
    ASSERT_TRUE(PostMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
    ASSERT_TRUE(PostMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, displayOff.Get()));

    m_dormex.clear(); // stops, waits for the thread in vain, and lets it go
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(Power().Requests()[0].closed) << "the request is the window thread's";

    Power().ReleaseSuspend();
    ASSERT_TRUE(Eventually([&] { return !IsWindow(window); }));
    ASSERT_TRUE(Eventually([&] { return !ClassIsRegistered(tracker.serial); }));
    const test::PowerRequestRecord request = Power().Requests()[0];
    EXPECT_TRUE(request.closed);
    EXPECT_EQ(request.threads, std::set<uint32_t>{windowThread});
    EXPECT_TRUE(Power().ContinuousStates().empty());
    EXPECT_EQ(tracker.Count(SimId::DisplayOff), 0u) << "the camera was let go at the stop";
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Streaming) << "the suspend did not reach it";
}
TEST_F(WakeWindow, AStartBesideAWindowThatWasGivenUpOnGetsAWindowOfItsOwnWithTheSameClass)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND stuck = StartWindow(tracker);
    ASSERT_NE(stuck, nullptr);
    EXPECT_EQ(Send(stuck, kEnable), 0);
    Power().HoldSuspend();
    ASSERT_TRUE(PostMessageA(stuck, kSleep, 0, 0));
    ASSERT_TRUE(Eventually([&] { return Power().Suspends().size() == 1; })) << "the window thread waits in it";
    m_dormex.clear(); // gives up on the thread, which keeps its window and the class
    ASSERT_TRUE(IsWindow(stuck));

    const uint64_t reports = tracker.Count(SimId::WakeWindowStatus);
    Dormex& again = *m_dormex.emplace_back(std::make_unique<Dormex>(tracker.serial, tracker.camera.get()));
    ASSERT_TRUE(again.Start());
    EXPECT_TRUE(tracker.Sim().WaitForMessageCount(SimId::WakeWindowStatus, reports + 1, kPatience))
        << "the new window reports to the tracker";
    // Both windows have the same class and process, so the stuck one is left out of the search by
    // its handle.
    const HWND window = FindWakeWindow(tracker.serial, stuck);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Display(window, 0), TRUE);

    // The stuck thread ends first here, so its clean-up runs while the new window still uses the
    // class.
    Power().ReleaseSuspend();
    ASSERT_TRUE(Eventually([&] { return !IsWindow(stuck); }));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(ClassIsRegistered(tracker.serial)) << "the class stays while a window of it is there";
    m_dormex.clear();
    EXPECT_TRUE(Eventually([&] { return !ClassIsRegistered(tracker.serial); }));
}

TEST_F(WakeWindow, AStopWaitsOnlyBrieflyForACameraCallThatWaitsForTheTracker)
{
    Tracker& tracker = AddTracker(Serial(1));
    const HWND window = StartWindow(tracker);
    ASSERT_NE(window, nullptr);
    tracker.Sim().SetReplyRule(SimId::StopStreaming, sim::NoReply());
    ASSERT_TRUE(PostMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
    ASSERT_TRUE(tracker.Sim().WaitForMessageCount(SimId::StopStreaming, 1, kPatience))
        << "the suspend stops the camera, which waits for the tracker's answer";

    const auto began = std::chrono::steady_clock::now();
    m_dormex.clear();
    const auto took = std::chrono::steady_clock::now() - began;
    std::cout << "the stop took " << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
    // Far below the ten seconds of kPatience, so a stop that waited for the whole camera call
    // would show if the tracker's timeout is longer than this.
    EXPECT_LT(took, 3s);
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Streaming) << "the camera call is still under way";

    // Once the tracker's answer is given up on, the call returns and the window ends.
    EXPECT_TRUE(Eventually([&] { return !IsWindow(window); }));
    EXPECT_EQ(tracker.camera->CurrentState(), CameraState::Closed);
}

// The data callback tests the wake window's handle before it handles a report; the window may go before the
// report is posted. A post to no window would land in the callback thread's own queue.
TEST(WakeReports, AreNotPostedToTheCallbackThreadWhenTheWindowGoesMeanwhile)
{
    VDCamera_Smart camera("USB Camera", "WAKERACE");
    // A message-only window made on this thread, so its messages arrive in this thread's queue,
    // where the loop below can look at them.
    const HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Room for the header and the 8 bytes of payload it announces. The code fills the first four
    // and the rest stay zero.
    std::array<uint8_t, kUsbHeaderSize + 8> report{};
    ASSERT_TRUE(WriteUsbMessageHeader(report, {0, static_cast<uint64_t>(UsbMessageId::DormexReport), 8}));
    const auto wakeup = static_cast<uint32_t>(DormexReportCode::WakeupEvent);
    std::memcpy(report.data() + kUsbHeaderSize, &wakeup, sizeof wakeup);

    std::atomic<bool> done{false};
    // Links and unlinks the window without a pause, so that over many reports some unlinking falls
    // between the callback's test of the handle and its post.
    std::thread linker(
        [&]
        {
            while (!done.load())
            {
                camera.RegisterDormexWindow(window);
                camera.RegisterDormexWindow(nullptr);
            }
        });
    int strayPosts = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Called directly, which makes this test's thread the callback thread.
        VDCamera_Smart::CallBackData(report, &camera);
        MSG message;
        // With -1 as the window, PeekMessage returns only messages that belong to no window, which
        // is how a post to a null handle arrives.
        while (PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
            ++strayPosts;
        // Empties the window's proper messages in each round. Left there, they could fill the
        // thread's queue, and later posts would fail unseen.
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE))
        {
        }
    }
    done.store(true);
    // The linker uses the camera and the window by reference, so it has to end before either goes.
    linker.join();
    DestroyWindow(window);
    EXPECT_EQ(strayPosts, 0);
}
} // namespace
} // namespace VDNB2
