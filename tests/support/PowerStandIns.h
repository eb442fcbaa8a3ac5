#pragma once
// Windows build only: recorders in place of the power and input calls of the wake window, so that no test
// suspends the computer, keeps it awake or moves the mouse. The entries for the power requests, the execution
// state, the power-setting notifications, SetSuspendState, SendInput and the cursor position in the import
// tables of Nimbra2.dll (when loaded) and of the test program are pointed at them, once for the rest of the
// process; CloseHandle too, which closes a simulated power request and hands every other handle on.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VDNB2::test
{
/// A power request that the library made.
struct PowerRequestRecord
{
    std::wstring reason; ///< the simple reason string; empty for any other kind of reason
    uint32_t madeOnThread = 0;
    int awayModeSets = 0;   ///< PowerSetRequest with the away-mode type
    int awayModeClears = 0; ///< PowerClearRequest with the away-mode type
    int otherTypeCalls = 0; ///< set or clear with any other type
    bool closed = false;
    std::set<uint32_t> threads; ///< every thread that made, set, cleared or closed it
};

struct ExecutionStateCall
{
    uint32_t flags = 0;
    uint32_t thread = 0;
};

struct SuspendCall
{
    bool hibernate = false;
    bool force = false;
    bool wakeupEventsDisabled = false;
};

struct MouseInputRecord
{
    int32_t dx = 0;
    int32_t dy = 0;
    uint32_t flags = 0;
    bool operator==(const MouseInputRecord&) const = default;
};

/// A power-setting notification that the library registered.
struct NotificationRecord
{
    /// "ACDC_POWER_SOURCE", "SYSTEM_AWAYMODE", "ALLOW_AWAYMODE", "CONSOLE_DISPLAY_STATE" or "other".
    std::string setting;
    void* recipient = nullptr; ///< the window
    uint32_t flags = 0;
    bool unregistered = false;
};

/// While it lives, the record starts empty, every call succeeds and the cursor stands at (0, 0). One object at
/// a time per process.
class PowerStandIns
{
public:
    /// Installs the recorders when needed (after the simulated USB bus's stand-ins, which share CloseHandle).
    /// Throws std::runtime_error when the library's calls cannot be redirected: a test would then act on the
    /// real machine.
    PowerStandIns();
    /// Ends every failure and lets a held suspend return. The recorders stay in place.
    ~PowerStandIns();
    PowerStandIns(const PowerStandIns&) = delete;
    PowerStandIns& operator=(const PowerStandIns&) = delete;

    std::vector<PowerRequestRecord> Requests() const;
    /// Closes of a handle that looked like a power request but was not an open one: closed twice, or never made.
    int StrayCloses() const;
    std::vector<ExecutionStateCall> ExecutionStates() const;
    /// Each thread whose continuous execution state is not empty, with that state (without ES_CONTINUOUS).
    std::map<uint32_t, uint32_t> ContinuousStates() const;
    std::vector<SuspendCall> Suspends() const;
    std::vector<MouseInputRecord> Inputs() const;
    std::vector<std::pair<int32_t, int32_t>> CursorMoves() const;
    std::vector<NotificationRecord> Notifications() const;

    /// Where GetCursorPos says the cursor stands.
    void SetCursor(int32_t x, int32_t y);
    /// Makes every later registration of a power-setting notification fail (or succeed again).
    void SetNotificationsFail(bool fail);
    /// Every later SetSuspendState waits until ReleaseSuspend (or the end of this object) before it returns.
    void HoldSuspend();
    void ReleaseSuspend();
};
} // namespace VDNB2::test
