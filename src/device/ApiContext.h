#pragma once
// The process-wide context beside the registry: the start queue that hands a starting device's id to its new
// processing thread, the start mutex, and the process watch with its thread.
//
// Teardown. DestroyApiContext runs at process detach, where no thread may be waited for. It therefore never
// stops or joins anything: when a processing thread, a tracker connection's transport threads (an enumerated
// tracker is open before any start) or the watch thread still run, the context, the registry
// and everything they own are deliberately left in memory (those threads still use them) and only the
// pointer is dropped, so that later calls see no context. When nothing runs, everything is freed. (The
// library's code itself stays loaded once a device has started; the library entry point sees to that.) An
// application that wants a clean unload stops its devices first.
#include "device/ApiRegistry.h"
#include "nimbra2.h"
#include "platform/Mutex.h"
#include <deque>
#include <memory>
#include <optional>

namespace VDNB2
{
class ProcessWatch;

class ApiContext
{
public:
    /// A context with a registry of its own. The library has one (GetApiContext); tests may make more.
    ApiContext();
    ~ApiContext(); ///< only when no thread of this context runs any more
    ApiContext(const ApiContext&) = delete;
    ApiContext& operator=(const ApiContext&) = delete;

    ApiRegistry& Registry() { return *m_registry; }
    const ApiRegistry& Registry() const { return *m_registry; }
    ProcessWatch& Watch() { return *m_processWatch; }

    /// Appends a starting device's id; false on lock time-out.
    bool PushStartingDevice(NBDeviceId id);
    /// Takes the oldest starting device's id; 0 when the queue is empty or the lock timed out.
    NBDeviceId PopStartingDevice();

    /// Serialises device starts (stops take no part in it).
    const platform::Mutex& StartMutex() const { return m_startMutex; }

    /// Starts the process-watch thread when it does not run (a handle left by an ended thread is closed
    /// first). False when the thread could not be started or its lock timed out.
    bool EnsureWatchThreadRunning();
    /// Asks the watch thread to quit and waits up to `timeoutMs`; a thread that did not end is kept.
    /// True when no watch thread runs afterwards.
    bool StopWatchThread(uint32_t timeoutMs);
    bool IsWatchThreadRunning() const;

    /// True while a processing thread of any registered device runs, a device's camera connection runs threads
    /// of its own, or the watch thread runs.
    bool HasRunningThreads() const;

    /// The settings container through which device groups switch their members' image processing; 0 until
    /// the first group arbitration registers it. Guarded by the registry's group mutex.
    NBSettingsId& GroupArbitrationSettings() { return m_groupArbitrationSettings; }

private:
    std::unique_ptr<ApiRegistry> m_registry;
    std::deque<NBDeviceId> m_startQueue; ///< guarded by m_startQueueMutex
    platform::Mutex m_startQueueMutex;
    platform::Mutex m_startMutex;
    std::unique_ptr<ProcessWatch> m_processWatch;
    mutable platform::Mutex m_watchThreadMutex;  ///< serialises starting and stopping the watch thread
    NBSettingsId m_groupArbitrationSettings = 0; ///< guarded by the registry's group mutex
};

/// The library's context, created with its registry by the first call (once, also when several threads make
/// their first call together). Null when it could not be made, or after DestroyApiContext.
ApiContext* GetApiContext();
/// The process-exit teardown; see the note at the top of this file. Later GetApiContext calls give null.
void DestroyApiContext();
} // namespace VDNB2
