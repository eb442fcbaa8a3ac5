// The wake window of one tracker: a hidden window on a thread of its own that turns the tracker's wake-feature
// reports into power calls, and the system's power events into calls to the tracker's camera.
#include "camera/usb/DormexReports.h"
#include "camera/usb/UsbIncomingRecords.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/win32/OwnedHandle.h"
#include "power/Dormex.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>
#include <windows.h>
// After windows.h:
#include <powrprof.h>

namespace VDNB2
{
namespace
{
constexpr const char* kClassNamePrefix = "Nimbra2_Dormex_Class_";
constexpr const char* kMenuName = "MainMenu";
constexpr uint32_t kLockTimeoutMs = 1000; ///< the class mutex and the list mutex
constexpr uint32_t kStopWaitMs = 1000;    ///< how long a stop waits for the window thread
constexpr uint32_t kWakeInputPauseMs = 5; ///< between the two mouse moves that wake the display
constexpr LONG kAbsoluteMouseFar = 65535; ///< the far corner in absolute mouse coordinates
constexpr DWORD kDisplayOff = 0;          ///< values of the console display state
constexpr DWORD kDisplayOn = 1;
constexpr DWORD kOnAcPower = 0; ///< values of the power source
constexpr DWORD kOnBatteryPower = 1;
constexpr EXECUTION_STATE kResetIdleTimers = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
constexpr EXECUTION_STATE kKeepAway = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED;

constexpr UINT MessageOf(DormexWindowMessage message)
{
    return static_cast<UINT>(message);
}

/// The power settings that the window follows, in the order they are registered, with the status and the log
/// line of a registration that fails.
struct PowerSettingNotification
{
    const GUID* setting;
    uint32_t failureStatus;
    const char* failureText;
};
const std::array<PowerSettingNotification, 4> kNotifications{{
    {&GUID_ACDC_POWER_SOURCE, 2, "SetupPowerSettingNotifications, DORMEX_ERR_POWER_SOURCE_NOTIFY_REGISTRATION error"},
    {&GUID_SYSTEM_AWAYMODE, 8, "SetupPowerSettingNotifications, DORMEX_ERR_AWAY_MODE_NOTIFY_REGISTRATION error"},
    {&GUID_ALLOW_AWAYMODE, 32, "SetupPowerSettingNotifications, DORMEX_ERR_ALLOW_AWAY_MODE_NOTIFY_REGISTRATION error"},
    {&GUID_CONSOLE_DISPLAY_STATE, 16,
     "SetupPowerSettingNotifications, DORMEX_ERR_CONSOLE_DISPLAY_NOTIFY_REGISTRATION error"},
}};

/// What every wake window of the process shares.
struct WakeWindows
{
    platform::Mutex listMutex;
    std::vector<platform::WindowHandle> list; ///< guarded by listMutex
    platform::Mutex classMutex;               ///< held while a thread registers its class and makes its window
};

WakeWindows& SharedWakeWindows()
{
    // Never destroyed: a window thread may still run while the process ends.
    alignas(WakeWindows) static unsigned char storage[sizeof(WakeWindows)];
    static WakeWindows* const shared = ::new (storage) WakeWindows();
    return *shared;
}

/// The window procedure's side of the feature. Every member but the camera link belongs to the window thread; the
/// owner touches them only once that thread has ended.
class WakeWindow final : public platform::WindowKind
{
public:
    WakeWindow(const std::string& serialNumber, VDCamera_Smart* camera)
        : m_serialNumber(serialNumber), m_deviceCamera(camera)
    {
    }

    /// From now on the window tells the camera its handle and calls back into it.
    void LinkCamera()
    {
        std::lock_guard lock(m_cameraMutex);
        m_linked = true;
        m_camera = m_deviceCamera;
    }
    /// From now on the camera hears nothing of the window, posts to it no more, and no call into it begins. Waits
    /// up to `timeoutMs` for a call that is under way, which may wait for a tracker that does not answer; true when
    /// none is under way any more. The device's camera outlives the window either way: cameras go only with the
    /// registry, and a started device keeps the library, and so the registry, loaded.
    bool UnlinkCamera(uint32_t timeoutMs)
    {
        m_linked = false;
        if (m_deviceCamera != nullptr)
            m_deviceCamera->RegisterDormexWindow(nullptr);
        std::unique_lock lock(m_cameraMutex, std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(timeoutMs)))
            return false;
        m_camera = nullptr;
        return true;
    }
    /// Ends what a window thread that ended without destroying its window left behind. Only once the thread has
    /// ended; its execution state went with it.
    void CleanUpAfterThread();

    bool Prepare(platform::WindowDescription& description) override;
    void Created(platform::WindowHandle window) override;
    void RegistrationFailed(uint32_t systemError) override;
    void CreationFailed(uint32_t systemError) override;
    intptr_t HandleMessage(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    LRESULT OnDestroy();
    LRESULT OnSleep();
    LRESULT OnWake();
    LRESULT OnDisable();
    LRESULT OnEnable();
    LRESULT OnThreadReady();
    std::optional<LRESULT> OnPowerBroadcast(WPARAM event, LPARAM lParam);
    std::optional<LRESULT> OnPowerSettingChange(const POWERBROADCAST_SETTING& setting);
    void CallBack(DormexCallbackCode code);
    void UnregisterNotifications();
    /// Clears and closes the power request, and takes back the execution state that kept the system awake.
    void EndFeature();

    const std::string m_serialNumber;
    VDCamera_Smart* const m_deviceCamera;
    std::timed_mutex m_cameraMutex;     ///< held through each call into the camera
    std::atomic<bool> m_linked{false};  ///< no call into the camera begins while false
    VDCamera_Smart* m_camera = nullptr; ///< guarded by m_cameraMutex; the device's camera while linked

    HWND m_window = nullptr;
    std::optional<MutexGuard> m_classLock;
    std::array<HPOWERNOTIFY, kNotifications.size()> m_notifications{};
    bool m_onAc = true;      ///< as the system last told; nothing depends on it
    bool m_displayOn = true; ///< as the system last told; nothing depends on it
    bool m_asleep = false;   ///< this window put the computer to sleep, and no wake-up came since
    /// On from the tracker's enable to its disable. It stays on when the system could not make the power request.
    bool m_featureOn = false;
    platform::win32::OwnedHandle m_powerRequest;
    bool m_continuousState = false; ///< this thread's execution state keeps the system awake
};

bool WakeWindow::Prepare(platform::WindowDescription& description)
{
    LogWrite("WindowThread, Starting thread");
    m_onAc = true;
    m_displayOn = true;
    m_asleep = false;
    description.className = kClassNamePrefix + m_serialNumber;
    description.cursor = platform::WindowCursor::Arrow;
    description.menuName = kMenuName;
    description.style = WS_OVERLAPPEDWINDOW;
    description.title = m_serialNumber;
    // Without the class mutex in time, the window is made all the same: every tracker gets its own class.
    m_classLock.emplace(SharedWakeWindows().classMutex, kLockTimeoutMs);
    return true;
}

void WakeWindow::Created(platform::WindowHandle window)
{
    m_classLock.reset();
    m_window = static_cast<HWND>(window);
    {
        MutexGuard guard(SharedWakeWindows().listMutex, kLockTimeoutMs);
        if (guard)
            SharedWakeWindows().list.push_back(window);
    }
    PostMessageA(m_window, MessageOf(DormexWindowMessage::ThreadReady), 0, 0);
    std::lock_guard lock(m_cameraMutex);
    if (m_camera == nullptr)
        LogWrite("WindowThread, m_cameraPtr is NULL");
    else if (m_linked)
    {
        m_camera->RegisterDormexWindow(window);
        // An unlink that came meanwhile did not wait for this call: take the handle back from the camera.
        if (!m_linked)
            m_camera->RegisterDormexWindow(nullptr);
    }
}

void WakeWindow::RegistrationFailed(uint32_t)
{
    // The thread ends without a window and without a word: no window creation was tried.
    m_classLock.reset();
}

void WakeWindow::CreationFailed(uint32_t systemError)
{
    m_classLock.reset();
    LogWrite("WindowThread, CreateWindowEx returned NULL, GetLastError is %d", static_cast<int>(systemError));
}

intptr_t WakeWindow::HandleMessage(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const HWND hwnd = static_cast<HWND>(window);
    switch (message)
    {
    case MessageOf(DormexWindowMessage::Destroy):
        LogWrite("WndProc, UWM_DORMEX_DESTROY received");
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        return OnDestroy();
    case MessageOf(DormexWindowMessage::Sleep):
        return OnSleep();
    case MessageOf(DormexWindowMessage::Wake):
        return OnWake();
    case MessageOf(DormexWindowMessage::Disable):
        return OnDisable();
    case MessageOf(DormexWindowMessage::Enable):
        return OnEnable();
    case MessageOf(DormexWindowMessage::Status):
        LogWrite("WndProc, UWM_DORMEX_STATUS received");
        CallBack(DormexCallbackCode::Status);
        return 0;
    case MessageOf(DormexWindowMessage::ThreadReady):
        return OnThreadReady();
    case WM_POWERBROADCAST:
        if (const std::optional<LRESULT> result = OnPowerBroadcast(wParam, lParam))
            return *result;
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT WakeWindow::OnDestroy()
{
    LogWrite("WndProc, WM_DESTROY received");
    UnregisterNotifications();
    EndFeature();
    {
        MutexGuard guard(SharedWakeWindows().listMutex, kLockTimeoutMs);
        if (guard)
            platform::RemoveWindowFromList(SharedWakeWindows().list, m_window);
    }
    m_window = nullptr;
    return 0;
}

LRESULT WakeWindow::OnSleep()
{
    LogWrite("WndProc, UWM_DORMEX_SLEEP received");
    if (!m_featureOn)
    {
        LogWrite("Dormex::WndProc, ERROR - Not enabled for sleep mode");
        return 4;
    }
    m_asleep = true;
    LogWrite("Dormex::WndProc, Setting Suspend State (Sleep Mode)");
    SetSuspendState(FALSE, FALSE, FALSE);
    return 0;
}

LRESULT WakeWindow::OnWake()
{
    LogWrite("Dormex::WndProc, UWM_DORMEX_WAKE received (%d)", m_asleep ? 1 : 0);
    if (!m_asleep)
        return 0;
    m_asleep = false;
    // A move of the mouse wakes the display; the pointer goes back where it was.
    POINT cursor{};
    const bool cursorKnown = GetCursorPos(&cursor) != FALSE;
    for (const LONG corner : {LONG{0}, kAbsoluteMouseFar})
    {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = corner;
        input.mi.dy = corner;
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
        platform::SleepMs(kWakeInputPauseMs);
    }
    if (cursorKnown)
        SetCursorPos(cursor.x, cursor.y);
    SetThreadExecutionState(kResetIdleTimers);
    return 0;
}

LRESULT WakeWindow::OnDisable()
{
    LogWrite("Dormex::WndProc, UWM_DORMEX_DISABLE received");
    if (m_asleep)
        PostMessageA(m_window, MessageOf(DormexWindowMessage::Wake), 0, 0);
    EndFeature();
    SetThreadExecutionState(kResetIdleTimers);
    return 0;
}

LRESULT WakeWindow::OnEnable()
{
    LogWrite("Dormex::WndProc, UWM_DORMEX_ENABLE received");
    if (!m_featureOn)
    {
        wchar_t reasonText[] = L"KeepSystemActive";
        REASON_CONTEXT reason{};
        reason.Version = POWER_REQUEST_CONTEXT_VERSION;
        reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        reason.Reason.SimpleReasonString = reasonText;
        m_powerRequest = platform::win32::OwnedHandle(PowerCreateRequest(&reason));
        if (m_powerRequest)
            PowerSetRequest(m_powerRequest.Get(), PowerRequestAwayModeRequired);
        m_featureOn = true;
    }
    LogWrite("SetupAwayMode, ph %p", m_powerRequest.Get());
    SetThreadExecutionState(kKeepAway);
    m_continuousState = true;
    return 0;
}

LRESULT WakeWindow::OnThreadReady()
{
    UnregisterNotifications();
    uint32_t status = 0;
    for (std::size_t i = 0; i < kNotifications.size(); ++i)
    {
        m_notifications[i] =
            RegisterPowerSettingNotification(m_window, kNotifications[i].setting, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_notifications[i] == nullptr)
        {
            LogWrite("%s", kNotifications[i].failureText);
            status = kNotifications[i].failureStatus;
        }
    }
    LogWrite("SetupPowerSettingNotifications, ps %p, am %p, aam %p, cd %p", m_notifications[0], m_notifications[1],
             m_notifications[2], m_notifications[3]);
    LogWrite("WndProc, UWM_DORMEX_THREAD_READY received, status is %d", static_cast<int>(status));
    PostMessageA(m_window, MessageOf(DormexWindowMessage::Status), 0, 0);
    return static_cast<LRESULT>(status);
}

std::optional<LRESULT> WakeWindow::OnPowerBroadcast(WPARAM event, LPARAM lParam)
{
    switch (event)
    {
    case PBT_APMSUSPEND:
        CallBack(DormexCallbackCode::Suspending);
        return TRUE;
    case PBT_APMRESUMEAUTOMATIC:
        CallBack(DormexCallbackCode::Resumed);
        return TRUE;
    case PBT_POWERSETTINGCHANGE:
        if (lParam == 0)
            return std::nullopt;
        return OnPowerSettingChange(*reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
    default:
        return std::nullopt;
    }
}

std::optional<LRESULT> WakeWindow::OnPowerSettingChange(const POWERBROADCAST_SETTING& setting)
{
    auto is = [&](const GUID& guid) { return IsEqualGUID(setting.PowerSetting, guid) != 0; };
    DWORD value = 0;
    const bool known = is(GUID_ACDC_POWER_SOURCE) || is(GUID_SYSTEM_AWAYMODE) || is(GUID_ALLOW_AWAYMODE) ||
                       is(GUID_CONSOLE_DISPLAY_STATE);
    if (!known || setting.DataLength != sizeof value)
    {
        LogWrite("PowerSettingChange, Unhandled Power Setting received");
        return std::nullopt;
    }
    std::memcpy(&value, setting.Data, sizeof value);
    const int shown = static_cast<int>(value);
    if (is(GUID_ACDC_POWER_SOURCE))
    {
        LogWrite("PowerSettingChange, ACDC_POWER_SOURCE %d received", shown);
        if (value == kOnAcPower)
            m_onAc = true;
        else if (value == kOnBatteryPower)
            m_onAc = false;
    }
    else if (is(GUID_SYSTEM_AWAYMODE))
    {
        LogWrite("PowerSettingChange, GUID_SYSTEM_AWAYMODE %d received", shown);
    }
    else if (is(GUID_ALLOW_AWAYMODE))
    {
        LogWrite("PowerSettingChange, GUID_ALLOW_AWAYMODE %d received", shown);
    }
    else
    {
        LogWrite("PowerSettingChange, GUID_CONSOLE_DISPLAY_STATE %d received", shown);
        if (value == kDisplayOff)
        {
            m_displayOn = false;
            if (m_featureOn)
                CallBack(DormexCallbackCode::DisplayOff);
        }
        else if (value == kDisplayOn)
        {
            m_displayOn = true;
            if (m_asleep)
                CallBack(DormexCallbackCode::DisplayOnWhileAsleep);
        }
    }
    return TRUE;
}

void WakeWindow::CallBack(DormexCallbackCode code)
{
    std::lock_guard lock(m_cameraMutex);
    if (m_camera != nullptr && m_linked)
        DormexCallback(m_camera, static_cast<uint32_t>(code));
}

void WakeWindow::UnregisterNotifications()
{
    for (HPOWERNOTIFY& notification : m_notifications)
    {
        if (notification != nullptr)
            UnregisterPowerSettingNotification(notification);
        notification = nullptr;
    }
}

void WakeWindow::CleanUpAfterThread()
{
    m_continuousState = false;
    UnregisterNotifications();
    EndFeature();
}

void WakeWindow::EndFeature()
{
    if (m_powerRequest)
        PowerClearRequest(m_powerRequest.Get(), PowerRequestAwayModeRequired);
    m_powerRequest.Close();
    m_featureOn = false;
    // ES_CONTINUOUS alone clears what this thread asked for; a thread's request holds until it does so.
    if (m_continuousState)
        SetThreadExecutionState(ES_CONTINUOUS);
    m_continuousState = false;
}
} // namespace

struct Dormex::State
{
    State(const std::string& serialNumber, VDCamera_Smart* camera)
        : window(std::make_shared<WakeWindow>(serialNumber, camera)), thread(window)
    {
    }

    std::shared_ptr<WakeWindow> window; ///< shared with the window thread
    platform::WindowThread thread;
    bool started = false; ///< from a start that made a thread until the stop
};

Dormex::Dormex(const std::string& serialNumber, VDCamera_Smart* camera)
    : m_state(std::make_shared<State>(serialNumber, camera))
{
}

Dormex::~Dormex()
{
    Stop();
}

bool Dormex::Start()
{
    // A thread that did not end at the last stop keeps the window; no second one is made beside it.
    if (m_state->started || m_state->thread.IsRunning())
        return false;
    m_state->window->LinkCamera();
    if (!m_state->thread.Start())
    {
        m_state->window->UnlinkCamera(kStopWaitMs);
        return false;
    }
    m_state->started = true;
    return true;
}

void Dormex::Stop()
{
    if (!m_state->started)
        return;
    m_state->started = false;
    // A call into the camera that is under way (a suspend that stops the tracker, say) may wait long for the
    // tracker; the stop waits for it only as long as it waits for the thread, and both share one limit.
    const auto began = std::chrono::steady_clock::now();
    m_state->window->UnlinkCamera(kStopWaitMs);
    SetThreadExecutionState(kResetIdleTimers);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const uint32_t left = waited.count() >= kStopWaitMs ? 0 : kStopWaitMs - static_cast<uint32_t>(waited.count());
    // The window ends the feature on its own thread as it goes. A thread that does not end in time keeps its
    // state, and ends it when it gets to the message.
    if (m_state->thread.Close(MessageOf(DormexWindowMessage::Destroy), left))
        m_state->window->CleanUpAfterThread();
}
} // namespace VDNB2
