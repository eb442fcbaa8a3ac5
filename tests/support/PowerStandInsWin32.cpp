#include "ImportRedirect.h"
#include "PowerStandIns.h"
#include "SimUsbStandIns.h"
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <windows.h>
// After windows.h:
#include <powrprof.h>

namespace VDNB2::test
{
namespace
{
// Simulated handles carry a tag in their upper bits, where no handle of the system ever lies (the simulated
// USB devices use another tag).
constexpr uintptr_t kRequestTag = 0x7E00000000000000ull;
constexpr uintptr_t kNotificationTag = 0x7D00000000000000ull;
constexpr uintptr_t kTagMask = 0xFF00000000000000ull;

using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);

struct Recorder
{
    mutable std::mutex mutex;
    std::condition_variable suspendReleased;
    bool installed = false;                                 // guarded by mutex
    std::vector<std::unique_ptr<ImportRedirect>> redirects; // guarded by mutex
    /// Where CloseHandle went before: set as soon as the first redirect of it is in place.
    std::atomic<CloseHandleFunction> closeOriginal{nullptr};

    // The record, all guarded by mutex.
    std::vector<PowerRequestRecord> requests; ///< index = handle value without its tag, minus 1
    int strayCloses = 0;
    std::vector<ExecutionStateCall> executionStates;
    std::map<uint32_t, uint32_t> continuous;
    std::vector<SuspendCall> suspends;
    std::vector<MouseInputRecord> inputs;
    std::vector<std::pair<int32_t, int32_t>> cursorMoves;
    std::vector<NotificationRecord> notifications; ///< index = handle value without its tag, minus 1
    POINT cursor{};
    bool notificationsFail = false;
    bool holdSuspend = false;

    void Clear()
    {
        requests.clear();
        strayCloses = 0;
        executionStates.clear();
        continuous.clear();
        suspends.clear();
        inputs.clear();
        cursorMoves.clear();
        notifications.clear();
        cursor = {};
        notificationsFail = false;
        holdSuspend = false;
    }
};

Recorder& State()
{
    // Never destroyed: a window thread may still call a stand-in while the process ends.
    static Recorder* const recorder = new Recorder();
    return *recorder;
}

uint32_t ThisThread()
{
    return GetCurrentThreadId();
}

/// The record of a simulated request handle; null for any other handle. Caller holds the mutex.
PowerRequestRecord* FindRequest(HANDLE handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & kTagMask) != kRequestTag)
        return nullptr;
    const uintptr_t index = (value & ~kTagMask) - 1;
    std::vector<PowerRequestRecord>& requests = State().requests;
    return index < requests.size() ? &requests[index] : nullptr;
}

HANDLE WINAPI StandInPowerCreateRequest(PREASON_CONTEXT context)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    PowerRequestRecord record;
    if (context != nullptr && context->Version == POWER_REQUEST_CONTEXT_VERSION &&
        (context->Flags & POWER_REQUEST_CONTEXT_SIMPLE_STRING) != 0 && context->Reason.SimpleReasonString != nullptr)
        record.reason = context->Reason.SimpleReasonString;
    record.madeOnThread = ThisThread();
    record.threads.insert(ThisThread());
    state.requests.push_back(std::move(record));
    return reinterpret_cast<HANDLE>(kRequestTag | state.requests.size());
}

BOOL ChangeRequest(HANDLE handle, POWER_REQUEST_TYPE type, bool set)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    PowerRequestRecord* record = FindRequest(handle);
    if (record == nullptr || record->closed)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record->threads.insert(ThisThread());
    if (type != PowerRequestAwayModeRequired)
        ++record->otherTypeCalls;
    else if (set)
        ++record->awayModeSets;
    else
        ++record->awayModeClears;
    return TRUE;
}

BOOL WINAPI StandInPowerSetRequest(HANDLE handle, POWER_REQUEST_TYPE type)
{
    return ChangeRequest(handle, type, true);
}

BOOL WINAPI StandInPowerClearRequest(HANDLE handle, POWER_REQUEST_TYPE type)
{
    return ChangeRequest(handle, type, false);
}

BOOL WINAPI StandInCloseHandle(HANDLE handle)
{
    Recorder& state = State();
    if ((reinterpret_cast<uintptr_t>(handle) & kTagMask) != kRequestTag)
    {
        // A call that comes while the redirect is being put in place waits the moment until it is known.
        CloseHandleFunction original = nullptr;
        while ((original = state.closeOriginal.load()) == nullptr)
            SwitchToThread();
        return original(handle);
    }
    std::lock_guard lock(state.mutex);
    PowerRequestRecord* record = FindRequest(handle);
    if (record == nullptr || record->closed)
    {
        ++state.strayCloses;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record->closed = true;
    record->threads.insert(ThisThread());
    return TRUE;
}

EXECUTION_STATE WINAPI StandInSetThreadExecutionState(EXECUTION_STATE flags)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    state.executionStates.push_back({static_cast<uint32_t>(flags), ThisThread()});
    const uint32_t previous = state.continuous.contains(ThisThread()) ? state.continuous[ThisThread()] : 0;
    // ES_CONTINUOUS makes the flags the thread's lasting state; without it they only reset the idle timers.
    if ((flags & ES_CONTINUOUS) != 0)
    {
        const uint32_t lasting = static_cast<uint32_t>(flags & ~ES_CONTINUOUS);
        if (lasting == 0)
            state.continuous.erase(ThisThread());
        else
            state.continuous[ThisThread()] = lasting;
    }
    return ES_CONTINUOUS | previous;
}

BOOLEAN WINAPI StandInSetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled)
{
    Recorder& state = State();
    std::unique_lock lock(state.mutex);
    state.suspends.push_back({hibernate != FALSE, force != FALSE, wakeupEventsDisabled != FALSE});
    state.suspendReleased.wait(lock, [&] { return !state.holdSuspend; });
    return TRUE;
}

HPOWERNOTIFY WINAPI StandInRegisterPowerSettingNotification(HANDLE recipient, LPCGUID setting, DWORD flags)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    if (state.notificationsFail || setting == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    NotificationRecord record;
    record.setting = IsEqualGUID(*setting, GUID_ACDC_POWER_SOURCE)       ? "ACDC_POWER_SOURCE"
                     : IsEqualGUID(*setting, GUID_SYSTEM_AWAYMODE)       ? "SYSTEM_AWAYMODE"
                     : IsEqualGUID(*setting, GUID_ALLOW_AWAYMODE)        ? "ALLOW_AWAYMODE"
                     : IsEqualGUID(*setting, GUID_CONSOLE_DISPLAY_STATE) ? "CONSOLE_DISPLAY_STATE"
                                                                         : "other";
    record.recipient = recipient;
    record.flags = flags;
    state.notifications.push_back(std::move(record));
    return reinterpret_cast<HPOWERNOTIFY>(kNotificationTag | state.notifications.size());
}

BOOL WINAPI StandInUnregisterPowerSettingNotification(HPOWERNOTIFY handle)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const uintptr_t index = (value & ~kTagMask) - 1;
    if ((value & kTagMask) != kNotificationTag || index >= state.notifications.size() ||
        state.notifications[index].unregistered)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    state.notifications[index].unregistered = true;
    return TRUE;
}

UINT WINAPI StandInSendInput(UINT count, LPINPUT inputs, int size)
{
    if (inputs == nullptr || size != static_cast<int>(sizeof(INPUT)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    for (UINT i = 0; i < count; ++i)
    {
        const INPUT& input = inputs[i];
        if (input.type == INPUT_MOUSE)
            state.inputs.push_back({input.mi.dx, input.mi.dy, input.mi.dwFlags});
        else
            state.inputs.push_back({0, 0, 0xFFFFFFFFu}); // not a mouse input
    }
    return count;
}

BOOL WINAPI StandInSetCursorPos(int x, int y)
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    state.cursorMoves.emplace_back(x, y);
    return TRUE;
}

BOOL WINAPI StandInGetCursorPos(LPPOINT point)
{
    if (point == nullptr)
        return FALSE;
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    *point = state.cursor;
    return TRUE;
}

struct Entry
{
    const char* dll;
    const char* function;
    void* standIn;
};

template <typename F> void* Address(F function)
{
    return reinterpret_cast<void*>(function);
}

void Install(Recorder& state)
{
    // CloseHandle stands in for the simulated USB devices too: theirs must be in place first, so that ours can
    // hand every other handle on to it.
    InstallSimUsbStandIns();
    const Entry entries[] = {
        {"kernel32.dll", "PowerCreateRequest", Address(&StandInPowerCreateRequest)},
        {"kernel32.dll", "PowerSetRequest", Address(&StandInPowerSetRequest)},
        {"kernel32.dll", "PowerClearRequest", Address(&StandInPowerClearRequest)},
        {"kernel32.dll", "CloseHandle", Address(&StandInCloseHandle)},
        {"kernel32.dll", "SetThreadExecutionState", Address(&StandInSetThreadExecutionState)},
        {"powrprof.dll", "SetSuspendState", Address(&StandInSetSuspendState)},
        {"user32.dll", "RegisterPowerSettingNotification", Address(&StandInRegisterPowerSettingNotification)},
        {"user32.dll", "UnregisterPowerSettingNotification", Address(&StandInUnregisterPowerSettingNotification)},
        {"user32.dll", "SendInput", Address(&StandInSendInput)},
        {"user32.dll", "SetCursorPos", Address(&StandInSetCursorPos)},
        {"user32.dll", "GetCursorPos", Address(&StandInGetCursorPos)},
    };
    void* library = LoadedModule("Nimbra2.dll");
    // The library's own import table when it is loaded, else the program's, which then holds the library.
    void* required = library != nullptr ? library : LoadedModule(nullptr);
    std::vector<std::unique_ptr<ImportRedirect>> redirects;
    std::string missing;
    for (void* module : {library, LoadedModule(nullptr)})
    {
        if (module == nullptr)
            continue;
        for (const Entry& entry : entries)
        {
            auto redirect = std::make_unique<ImportRedirect>(module, entry.dll, entry.function, entry.standIn);
            if (!redirect->IsActive())
            {
                if (module == required)
                    missing += std::string(" ") + entry.function;
                continue;
            }
            if (std::strcmp(entry.function, "CloseHandle") == 0 && state.closeOriginal.load() == nullptr)
                state.closeOriginal.store(reinterpret_cast<CloseHandleFunction>(redirect->Original()));
            redirects.push_back(std::move(redirect));
        }
    }
    // A test that went on without a recorder could suspend the machine or move its mouse.
    if (!missing.empty() || state.closeOriginal.load() == nullptr)
    {
        redirects.clear();
        throw std::runtime_error("the power and input calls cannot be redirected:" + missing);
    }
    state.redirects = std::move(redirects);
    state.installed = true;
}
} // namespace

PowerStandIns::PowerStandIns()
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.installed)
        Install(state);
    state.Clear();
}

PowerStandIns::~PowerStandIns()
{
    Recorder& state = State();
    std::lock_guard lock(state.mutex);
    state.notificationsFail = false;
    state.holdSuspend = false;
    state.suspendReleased.notify_all();
}

std::vector<PowerRequestRecord> PowerStandIns::Requests() const
{
    std::lock_guard lock(State().mutex);
    return State().requests;
}

int PowerStandIns::StrayCloses() const
{
    std::lock_guard lock(State().mutex);
    return State().strayCloses;
}

std::vector<ExecutionStateCall> PowerStandIns::ExecutionStates() const
{
    std::lock_guard lock(State().mutex);
    return State().executionStates;
}

std::map<uint32_t, uint32_t> PowerStandIns::ContinuousStates() const
{
    std::lock_guard lock(State().mutex);
    return State().continuous;
}

std::vector<SuspendCall> PowerStandIns::Suspends() const
{
    std::lock_guard lock(State().mutex);
    return State().suspends;
}

std::vector<MouseInputRecord> PowerStandIns::Inputs() const
{
    std::lock_guard lock(State().mutex);
    return State().inputs;
}

std::vector<std::pair<int32_t, int32_t>> PowerStandIns::CursorMoves() const
{
    std::lock_guard lock(State().mutex);
    return State().cursorMoves;
}

std::vector<NotificationRecord> PowerStandIns::Notifications() const
{
    std::lock_guard lock(State().mutex);
    return State().notifications;
}

void PowerStandIns::SetCursor(int32_t x, int32_t y)
{
    std::lock_guard lock(State().mutex);
    State().cursor = {x, y};
}

void PowerStandIns::SetNotificationsFail(bool fail)
{
    std::lock_guard lock(State().mutex);
    State().notificationsFail = fail;
}

void PowerStandIns::HoldSuspend()
{
    std::lock_guard lock(State().mutex);
    State().holdSuspend = true;
}

void PowerStandIns::ReleaseSuspend()
{
    std::lock_guard lock(State().mutex);
    State().holdSuspend = false;
    State().suspendReleased.notify_all();
}
} // namespace VDNB2::test
