#include "device/ThreadModel.h"

#include "calibration/TrackingState.h"
#include "camera/Camera.h"
#include "camera/ProcThreadOutput.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/MutexGuard.h"
#include "device/TrackerDevice.h"
#include "imageproc/ImageProc.h"
#include "settings/DeviceSettingsRecord.h"

namespace VDNB2
{
namespace
{
constexpr int32_t kFrameCount = 3;
/// Indicator modes of a new device.
constexpr uint32_t kIndicatorTwo = 2;
constexpr uint32_t kIndicatorThree = 3;

int32_t NextIndex(int32_t index)
{
    return (index + 1) % kFrameCount;
}
} // namespace

ThreadModel::ThreadModel(std::unique_ptr<VDCamera> camera)
    : m_deviceSettings(std::make_unique<DeviceSettingsRecord>()), m_trackingState(std::make_unique<TrackingState>())
{
    SetIndicator(kIndicatorTwo, 0);
    SetIndicator(kIndicatorThree, 1);
    SetCamera(std::move(camera));
}

ThreadModel::~ThreadModel() = default;

void ThreadModel::SetCamera(std::unique_ptr<VDCamera> camera)
{
    m_camera = std::move(camera);
    if (!m_camera)
        return;
    const auto width = static_cast<int32_t>(m_camera->SensorWidth());
    const auto height = static_cast<int32_t>(m_camera->SensorHeight());
    const bool withTags = m_camera->IsFileCamera();
    for (auto& frame : m_frames)
    {
        frame.reset();
        frame = std::make_unique<ProcThreadOutput>(width, height, withTags);
    }
    {
        MutexGuard guard(m_bufferMutex, kRegistryLockTimeout);
        m_readerIndex = -1;
        m_writeIndex = -1;
        m_latestIndex = -1;
    }
    // The image processing's defaults are those of a new pipeline and its detectors.
    const ImageProcSettings imageProcDefaults = CVdImageProc().GetSettings();
    MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
    if (!guard)
        return;
    m_deviceSettings->m_camera = m_camera->GetSettings();
    m_deviceSettings->m_imageProc = imageProcDefaults;
    m_deviceSettings->m_gazeFilter = GazeFilterDeviceDefaults();
}

bool ThreadModel::OpenAndStartCamera()
{
    MutexGuard guard(m_cameraStateMutex, kRegistryLockTimeout);
    return guard && m_camera && m_camera->Open() && m_camera->Start();
}

void ThreadModel::StopCamera()
{
    MutexGuard guard(m_cameraStateMutex, kRegistryLockTimeout);
    if (guard && m_camera)
        m_camera->Stop();
}

CameraState ThreadModel::ReadCameraState()
{
    MutexGuard guard(m_cameraStateMutex, kRegistryLockTimeout);
    return guard && m_camera ? m_camera->GetState() : CameraState::Lost;
}

bool ThreadModel::GetDeviceSettings(bool onlyIfChanged, DeviceSettingsRecord& out)
{
    if (onlyIfChanged && m_settingsChangedEvent.Wait(0) != platform::WaitResult::Signaled)
        return false;
    MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
    if (!guard)
    {
        // The change is still to be taken: the next look must see it, not only the next change.
        if (onlyIfChanged)
            m_settingsChangedEvent.Set();
        return false;
    }
    out = *m_deviceSettings;
    return true;
}

bool ThreadModel::EditDeviceSettings(const std::function<bool(DeviceSettingsRecord&)>& edit)
{
    MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    if (!edit(*m_deviceSettings))
        return false;
    m_settingsChangedEvent.Set();
    return true;
}

ProcThreadOutput* ThreadModel::AcquireWriteFrame()
{
    MutexGuard guard(m_bufferMutex, kRegistryLockTimeout);
    if (!guard)
        return nullptr;
    // At most two of the three frames are taken (held and newest), so two steps always find a free one.
    m_writeIndex = NextIndex(m_writeIndex);
    while (m_writeIndex == m_readerIndex || m_writeIndex == m_latestIndex)
        m_writeIndex = NextIndex(m_writeIndex);
    return m_frames[static_cast<std::size_t>(m_writeIndex)].get();
}

bool ThreadModel::PublishFrame()
{
    MutexGuard guard(m_bufferMutex, kRegistryLockTimeout);
    if (!guard || m_writeIndex < 0)
        return false;
    m_latestIndex = m_writeIndex;
    m_frameReadyEvent.Set();
    return true;
}

bool ThreadModel::ReadNewestFrame(uint32_t timeoutMs, const std::function<void(const ProcThreadOutput&)>& read)
{
    return WaitForPublish(timeoutMs) && TakeNewestFrame(read);
}

bool ThreadModel::WaitForPublish(uint32_t timeoutMs) const
{
    return m_frameReadyEvent.Wait(timeoutMs) == platform::WaitResult::Signaled;
}

bool ThreadModel::TakeNewestFrame(const std::function<void(const ProcThreadOutput&)>& read)
{
    MutexGuard reader(m_readerMutex, kRegistryLockTimeout);
    if (!reader)
        return false;
    const ProcThreadOutput* frame = nullptr;
    {
        MutexGuard buffer(m_bufferMutex, kRegistryLockTimeout);
        if (!buffer || m_latestIndex < 0)
            return false;
        m_readerIndex = m_latestIndex;
        // A publish since the wait set the event again for the frame taken here. Publishes set it under this
        // mutex, so clearing it now leaves it set only by frames published after this take.
        m_frameReadyEvent.Reset();
        frame = m_frames[static_cast<std::size_t>(m_readerIndex)].get();
    }
    // The writer leaves the frame at the reader index alone, and no other reader can move that index now.
    read(*frame);
    return true;
}

std::array<int32_t, 3> ThreadModel::BufferIndices() const
{
    MutexGuard guard(m_bufferMutex, kRegistryLockTimeout);
    return {m_readerIndex, m_writeIndex, m_latestIndex};
}

ProcThreadOutput* ThreadModel::Frame(int32_t index) const
{
    if (index < 0 || index >= kFrameCount)
        return nullptr;
    return m_frames[static_cast<std::size_t>(index)].get();
}

TrackingState* ThreadModel::GetTrackingState()
{
    MutexGuard guard(m_trackingStateMutex, kRegistryLockTimeout);
    return guard ? m_trackingState.get() : nullptr;
}

bool ThreadModel::SetIndicator(uint32_t indicator, uint32_t mode)
{
    MutexGuard guard(m_indicatorMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    m_indicators[indicator] = mode;
    return true;
}

std::map<uint32_t, uint32_t> ThreadModel::Indicators() const
{
    MutexGuard guard(m_indicatorMutex, kRegistryLockTimeout);
    if (!guard)
        return {};
    return m_indicators;
}

bool ThreadModel::HasThread() const
{
    return m_hasThread;
}

bool ThreadModel::IsThreadRunning() const
{
    return m_hasThread && m_threadEndedEvent.Wait(0) != platform::WaitResult::Signaled;
}

bool ThreadModel::StartThread(std::function<void()> body)
{
    if (m_hasThread)
        return false;
    // Signals left over from an earlier run (a stop that came as the thread ended, a report after a start
    // had given up) must not reach the new thread or the next start.
    m_stopEvent.Reset();
    m_startedEvent.Reset();
    m_threadEndedEvent.Reset();
    if (VDCamera_Smart* tracker = AsTracker(m_camera.get()))
        tracker->AllowStart();
    const platform::Event& ended = m_threadEndedEvent;
    auto run = [body = std::move(body), &ended]()
    {
        // Reported also when the body gives up with an exception, so that no stop waits for a thread that is gone.
        struct ReportEnd
        {
            const platform::Event& ended;
            ~ReportEnd() { ended.Set(); }
        } reportEnd{ended};
        body();
    };
    if (!m_thread.Start(std::move(run), platform::ThreadPriority::TimeCritical))
    {
        m_threadEndedEvent.Set();
        return false;
    }
    m_hasThread = true;
    return true;
}

bool ThreadModel::StopThread(uint32_t timeoutMs)
{
    if (!m_hasThread)
        return true;
    if (IsThreadRunning())
    {
        m_stopEvent.Set();
        // A tracker's start may be waiting for a clock that it never synchronises; it is not waited out.
        if (VDCamera_Smart* tracker = AsTracker(m_camera.get()))
            tracker->AbandonStart();
        if (m_threadEndedEvent.Wait(timeoutMs) != platform::WaitResult::Signaled)
            return false;
    }
    return CloseThreadIfEnded();
}

bool ThreadModel::WaitUntilStarted(uint32_t timeoutMs) const
{
    if (!m_hasThread)
        return false;
    return platform::WaitAny({&m_startedEvent, &m_threadEndedEvent}, timeoutMs) == std::size_t{0};
}

bool ThreadModel::CloseThreadIfEnded()
{
    if (!m_hasThread)
        return true;
    if (IsThreadRunning())
        return false;
    // The body has signalled its end; what is left of the thread is its return.
    if (!m_thread.Join(kThreadStartStopTimeout))
        return false;
    m_hasThread = false;
    // A frame published but not taken before the stop, or a request that the thread did not serve, belongs
    // to the run that ended: a stopped device hands out nothing, and the next run starts clean.
    m_frameReadyEvent.Reset();
    m_nextFrameEvent.Reset();
    return true;
}
} // namespace VDNB2
