#pragma once
// The device object: the device's camera, its settings, its tracking state, the handle and events of its
// processing thread, its indicator map and the triple buffer of output frames.
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace VDNB2
{
class VDCamera;
enum class CameraState : uint32_t;
class ProcThreadOutput;
struct DeviceSettingsRecord;
struct TrackingState;

/// Time-out for the per-device lifecycle lock. Longer than a thread's start or stop wait, so that a stop
/// queued behind a start or another stop gets its turn.
inline constexpr uint32_t kDeviceLifecycleLockTimeout = 25000;
/// How long a start waits for the processing thread to report, and a stop for it to end.
inline constexpr uint32_t kThreadStartStopTimeout = 10000;

/**
 * Owned by the registry from the first enumeration of the device until process exit.
 *
 * The triple buffer: one writer (the processing thread) and readers on application threads. The writer never
 * writes the frame that the reader holds nor the newest published one; frame contents carry no lock, the three
 * indices (under the buffer mutex) decide who may touch which frame.
 */
class ThreadModel
{
public:
    explicit ThreadModel(std::unique_ptr<VDCamera> camera);
    ~ThreadModel(); ///< only when the processing thread no longer runs
    ThreadModel(const ThreadModel&) = delete;
    ThreadModel& operator=(const ThreadModel&) = delete;

    /// Binds the camera: builds the three output frames for its sensor size and takes the camera's cached
    /// camera settings as the device's. Only while the processing thread does not run.
    void SetCamera(std::unique_ptr<VDCamera> camera);
    VDCamera* Camera() const { return m_camera.get(); }
    /// Opens and starts the camera (processing thread). The camera's state changes only through these two
    /// operations, under the camera-state mutex, so that a status read on another thread sees it whole.
    bool OpenAndStartCamera();
    void StopCamera();
    /// The camera's state; lost without a camera or on lock time-out.
    CameraState ReadCameraState();

    // --- settings ---
    /// Copies the device settings into `out`. With `onlyIfChanged`, first consumes the settings-changed
    /// event without waiting and gives false when it was not set. False on lock time-out; a change consumed
    /// then is signalled again, so that the next look reports it.
    bool GetDeviceSettings(bool onlyIfChanged, DeviceSettingsRecord& out);
    /// Runs `edit` on the live settings under the settings mutex; when it returns true (it changed them),
    /// sets the settings-changed event. False on lock time-out, else what `edit` returned.
    bool EditDeviceSettings(const std::function<bool(DeviceSettingsRecord&)>& edit);

    // --- triple buffer ---
    /// Writer: the frame to write next, never the held or the newest one; null on lock time-out.
    ProcThreadOutput* AcquireWriteFrame();
    /// Writer: makes the frame just written the newest and releases one waiting reader. False when no frame
    /// was acquired or on lock time-out.
    bool PublishFrame();
    /// Reader: waits up to `timeoutMs` for a publish since the last take, then holds the newest frame until
    /// the next take and hands it to `read`. Readers of one device take turns for the take and the read, so
    /// that no other take frees the frame for the writer while `read` runs. False when nothing was published in
    /// time or a lock timed out; `read` is then not called.
    bool ReadNewestFrame(uint32_t timeoutMs, const std::function<void(const ProcThreadOutput&)>& read);
    /// The two halves of ReadNewestFrame. The wait gives true when a publish came within `timeoutMs`. The
    /// take holds the newest frame and hands it to `read` without waiting; it consumes, together with that
    /// frame, any publish that came after the wait, so that no later wait is released for a frame already
    /// delivered. False when nothing was ever published or a lock timed out.
    bool WaitForPublish(uint32_t timeoutMs) const;
    bool TakeNewestFrame(const std::function<void(const ProcThreadOutput&)>& read);
    /// The three indices (reader, write, latest; -1 for none), for diagnostics and tests.
    std::array<int32_t, 3> BufferIndices() const;
    ProcThreadOutput* Frame(int32_t index) const;

    // --- tracking state and indicators ---
    /// The tracking state, after its mutex was obtained once (5,000 ms); null on time-out. Only the processing
    /// thread writes it.
    TrackingState* GetTrackingState();
    /// Stores an indicator's mode; false on lock time-out.
    bool SetIndicator(uint32_t indicator, uint32_t mode);
    std::map<uint32_t, uint32_t> Indicators() const;

    // --- processing thread (call these under LifecycleMutex) ---
    /// Serialises starting and stopping this device's processing thread.
    const platform::Mutex& LifecycleMutex() const { return m_lifecycleMutex; }
    bool HasThread() const;
    bool IsThreadRunning() const;
    /// Starts `body` as the processing thread at time-critical priority after clearing the stop, started and
    /// ended signals of any earlier run, and lets a tracker's start run in full again. False when there is a
    /// thread already or none could be made.
    bool StartThread(std::function<void()> body);
    /// Sets the stop event when the thread runs, gives up a tracker's start that is still synchronising the
    /// tracker's clock, and waits up to `timeoutMs` for the thread to end; an ended thread's handle is closed.
    /// False (the handle kept) when it still runs.
    bool StopThread(uint32_t timeoutMs);
    /// Waits up to `timeoutMs` for the thread to report that its camera runs. Gives up early when the thread
    /// ends without reporting.
    bool WaitUntilStarted(uint32_t timeoutMs) const;
    /// Closes the handle of a thread that has ended, and drops a publish and a frame request that its run left
    /// behind; true when no thread is left.
    bool CloseThreadIfEnded();

    // --- events ---
    const platform::Event& StopEvent() const { return m_stopEvent; }
    const platform::Event& StartedEvent() const { return m_startedEvent; }
    const platform::Event& NextFrameEvent() const { return m_nextFrameEvent; }

private:
    std::unique_ptr<VDCamera> m_camera;
    std::unique_ptr<DeviceSettingsRecord> m_deviceSettings; ///< guarded by m_settingsMutex
    std::unique_ptr<TrackingState> m_trackingState;         ///< written only by the processing thread
    platform::Mutex m_settingsMutex;
    platform::Event m_settingsChangedEvent{platform::EventReset::Auto, false};

    platform::Mutex m_lifecycleMutex;
    platform::Thread m_thread;            ///< guarded by m_lifecycleMutex
    std::atomic<bool> m_hasThread{false}; ///< written under m_lifecycleMutex, read anywhere
    platform::Event m_stopEvent{platform::EventReset::Auto, false};
    platform::Event m_startedEvent{platform::EventReset::Auto, false};
    platform::Event m_threadEndedEvent{platform::EventReset::Manual, false}; ///< set as the body returns
    platform::Event m_nextFrameEvent{platform::EventReset::Auto, false};

    std::map<uint32_t, uint32_t> m_indicators; ///< guarded by m_indicatorMutex
    mutable platform::Mutex m_indicatorMutex;

    std::array<std::unique_ptr<ProcThreadOutput>, 3> m_frames;
    int32_t m_readerIndex = -1; ///< guarded by m_bufferMutex
    int32_t m_writeIndex = -1;  ///< guarded by m_bufferMutex
    int32_t m_latestIndex = -1; ///< guarded by m_bufferMutex
    mutable platform::Mutex m_bufferMutex;
    platform::Mutex m_readerMutex; ///< held by a reader from its take to the end of its read
    platform::Event m_frameReadyEvent{platform::EventReset::Auto, false};

    platform::Mutex m_trackingStateMutex;
    platform::Mutex m_cameraStateMutex; ///< guards the camera's opening, starting, stopping and state reads
};
} // namespace VDNB2
