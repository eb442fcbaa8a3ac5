// What a tracker sends of its own accord: the two transport callbacks, the grab that turns tracking records
// and images into frames, the readers of the metrics and sharpness rings, and the wake window's calls.
#include "camera/usb/IncomingFrame.h"
#include "camera/usb/TrackerValues.h"
#include "camera/usb/UsbDiscovery.h"
#include "camera/usb/UsbIncomingParser.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include <mutex>
#include <new>
#include <string>

namespace VDNB2
{
namespace
{
constexpr double kDeviceCountIntervalMs = 1000.0;
constexpr uint32_t kReconnectPauseMs = 10;
constexpr uint32_t kParametersSettleMs = 100;
constexpr uint32_t kCalibrationResendTimeoutMs = 5000;
constexpr uint32_t kDormexMessageTimeoutMs = 100;

// The trackers of both kinds that the grabs of the whole process last counted.
struct TrackerCount
{
    std::mutex mutex;
    bool counted = false;     ///< guarded by mutex
    double countedAtMs = 0.0; ///< guarded by mutex; PCTime
    uint32_t count = 0;       ///< guarded by mutex
};

// Trackers of both kinds, counted afresh at most once a second.
uint32_t CountTrackers()
{
    // Never destroyed: a grab may still run while the process ends.
    alignas(TrackerCount) static unsigned char storage[sizeof(TrackerCount)];
    static TrackerCount* const shared = ::new (storage) TrackerCount();
    std::lock_guard lock(shared->mutex);
    const double now = PCTime();
    if (!shared->counted || now - shared->countedAtMs >= kDeviceCountIntervalMs)
    {
        shared->count = CountKernelDriverCameras() + CountWinUsbDevices();
        shared->countedAtMs = now;
        shared->counted = true;
    }
    return shared->count;
}

UsbMessageId IdOf(const UsbMessageHeader& header)
{
    return static_cast<UsbMessageId>(header.messageId);
}

} // namespace

void VDCamera_Smart::CallBackData(std::span<const uint8_t> message, void* camera, UsbBytes* /*owner*/)
{
    const auto length = static_cast<uint32_t>(message.size());
    if (length < kUsbHeaderSize)
    {
        LogWrite("**** Valdris USB device data call back data too small. Size: %d", static_cast<int>(length));
        return;
    }
    if (message.data() == nullptr)
    {
        LogWrite("**** Valdris USB device data call back message is NULL. Size: %d", static_cast<int>(length));
        return;
    }
    if (camera == nullptr)
        return;
    try
    {
        static_cast<VDCamera_Smart*>(camera)->OnDataMessage(message);
    }
    catch (...)
    {
        // A message that could not be kept (no memory) is dropped; the transport goes on.
    }
}

void VDCamera_Smart::CallBackImage(std::span<const uint8_t> message, void* camera, UsbBytes* owner)
{
    if (message.data() == nullptr || camera == nullptr || message.size() < kUsbHeaderSize)
        return;
    try
    {
        static_cast<VDCamera_Smart*>(camera)->OnImageMessage(message, owner);
    }
    catch (...)
    {
        // As for the data callback.
    }
}

void VDCamera_Smart::OnDataMessage(std::span<const uint8_t> message)
{
    if (m_dormexWindow.load() != nullptr)
    {
        while (auto code = m_dormexReports.Pop())
        {
            LogWrite("VDCamera_Smart::CallBackData, m_incomingQueue size is %d, eventNum %d",
                     static_cast<int>(m_dormexReports.Size()), static_cast<int>(*code));
            HandleDormexReport(*code);
        }
    }
    const UsbMessageHeader header = *ReadUsbMessageHeader(message);
    const std::span<const uint8_t> payload = UsbMessagePayload(message);
    switch (IdOf(header))
    {
    case UsbMessageId::CalibrationStepEnded:
        m_calibrationPointEvent.Set();
        break;
    case UsbMessageId::TrackerLogLine:
        if (auto text = ParseTrackerLogLine(payload))
            LogWrite("Tarsel - %s", std::string(*text).c_str());
        break;
    case UsbMessageId::TrackingRecord:
        if (m_awake.load() == 0)
            break;
        if (auto record = ParseTrackingRecord(payload))
            m_trackingRecords.Push(*record);
        break;
    case UsbMessageId::TrackerValues:
        if (auto values = ParseTrackerValues(payload))
            StoreTrackerValues(*values);
        break;
    case UsbMessageId::DormexReport:
        OnDormexReportMessage(header.messageId, payload);
        break;
    default:
        break;
    }
}

void VDCamera_Smart::OnDormexReportMessage(uint64_t messageId, std::span<const uint8_t> payload)
{
    auto code = ParseDormexReport(payload);
    if (!code)
    {
        LogWrite("VDCamera_Smart::CallBackData, Dormex Report Event - Invalid input data size received");
        return;
    }
    if (m_dormexWindow.load() != nullptr)
    {
        HandleDormexReport(*code);
        return;
    }
    m_dormexReports.Push(*code);
    LogWrite("VDCamera_Smart::CallBackData, dormexPtr is NULL, MessageID is 0x%08X, Value is %d, QueueSize is %d",
             static_cast<unsigned>(messageId), static_cast<int>(*code), static_cast<int>(m_dormexReports.Size()));
}

void VDCamera_Smart::HandleDormexReport(uint32_t code)
{
    const DormexReportAction action = DescribeDormexReport(code);
    if (action.textTakesCode)
        LogWrite(action.logText, static_cast<int>(code));
    else
        LogWrite("%s", action.logText);
    // The window may have gone since the caller looked: a post to no window would go to this thread's queue.
    if (void* window = m_dormexWindow.load(); action.message && window != nullptr)
        platform::PostWindowMessage(window, static_cast<uint32_t>(*action.message), 0, 0);
    m_awake.store(action.awake ? 1 : 0);
}

void VDCamera_Smart::OnImageMessage(std::span<const uint8_t> message, UsbBytes* owner)
{
    if (m_awake.load() == 0)
        return;
    const UsbMessageHeader header = *ReadUsbMessageHeader(message);
    const auto payload = ExactUsbPayload(message);
    switch (IdOf(header))
    {
    case UsbMessageId::CameraImage:
        if (payload)
            if (auto image = ParseCameraImage(*payload))
                StoreCameraImage(m_imageRing, *image, owner);
        break;
    case UsbMessageId::ImageMetrics:
        if (m_metricsRing.enabled.Wait(0) != platform::WaitResult::Signaled)
            break;
        if (payload)
            if (auto metrics = ParseImageMetrics(*payload))
                StoreImageMetrics(m_metricsRing, *metrics);
        break;
    case UsbMessageId::SharpnessRecords:
        if (m_sharpnessRing.enabled.Wait(0) != platform::WaitResult::Signaled)
            break;
        // A reader is woken by every sharpness message; one that did not fit leaves the newest slot as it was.
        if (payload)
            if (auto sharpness = ParseSharpnessRecords(*payload))
                StoreSharpnessRecords(m_sharpnessRing, std::move(*sharpness));
        m_sharpnessRing.newData.Set();
        break;
    default:
        break;
    }
}

NBErrorCode VDCamera_Smart::GetAdvancedSharpnessData(uint32_t timeoutMs, uint64_t* value, SharpnessRecord* records,
                                                     uint32_t* count)
{
    return ReadNewestSharpness(m_sharpnessRing, timeoutMs, value, records, count);
}

NBErrorCode VDCamera_Smart::GetImageProcessingMetrics(uint32_t timeoutMs, MetricsRecord* out)
{
    if (out == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    return ReadNewestMetrics(m_metricsRing, timeoutMs, *out);
}

bool VDCamera_Smart::GrabFrame(CVdMetaImage& frame)
{
    // A lost camera (its last reconnection failed, or a state query found the tracker gone) reconnects too: a
    // tracker plugged in again between two counts would otherwise never be opened again. The state is read
    // without the device mutex, which an exchange may hold for seconds while records keep coming.
    if (CountTrackers() < 1 || ResumeRequested() || m_state == CameraState::Lost)
        return Reconnect();

    auto record = m_trackingRecords.TakeOldest(m_s_recordWaitMs);
    if (!record)
        return false;

    ComposeFrame(*record, m_imageRing, frame);
    if (auto values = LoadTrackerValues(m_s_valuesWaitMs))
        frame.m_trackerValues = *values;
    return true;
}

bool VDCamera_Smart::ResumeRequested() const
{
    // Read on every grab: a mutex here would cost a system call per frame.
    return m_resume != 0;
}

bool VDCamera_Smart::Reconnect()
{
    Stop();
    platform::SleepMs(kReconnectPauseMs);
    if (!Open() || !Start())
    {
        MutexGuard device(m_deviceMutex, m_s_deviceLockMs);
        if (device)
            m_state = CameraState::Lost; // tried again at the next grab
        return false;
    }
    ResendAppliedState();
    LogWrite("Checking Resume Flag");
    MutexGuard guard(m_resumeMutex, m_s_resumeLockMs);
    if (guard && m_resume != 0)
    {
        LogWrite("Cleared Resume Flag");
        m_resume = 0;
    }
    return false;
}

void VDCamera_Smart::ResendAppliedState()
{
    MutexGuard guard(m_deviceMutex, m_s_deviceLockMs);
    if (!guard || !m_device || (m_state != CameraState::Open && m_state != CameraState::Streaming))
        return;
    if (const UsbParameterMap parameters = AppliedParameters(); !parameters.empty())
        ApplyParameterMap(parameters);
    platform::SleepMs(kParametersSettleMs);
    if (std::vector<uint8_t> calibration = LastAcceptedCalibrationMessage(); !calibration.empty())
        TransferRaw(calibration, nullptr, nullptr, kCalibrationResendTimeoutMs);
}

bool DormexCallback(VDCamera_Smart* camera, uint32_t code)
{
    LogWrite("DormexCallback, Option %d", static_cast<int>(code));
    if (camera == nullptr)
        return false;
    auto sendStatusOnly = [&](UsbMessageId id)
    {
        // A message that never reached the tracker leaves the status as it was built: that is no success.
        UsbMessageParams params;
        return camera->SendUsbMessage(id, params, kDormexMessageTimeoutMs) && params.status == kUsbStatusSuccess;
    };
    switch (static_cast<DormexCallbackCode>(code))
    {
    case DormexCallbackCode::DisplayOff:
        return sendStatusOnly(UsbMessageId::DisplayOff);
    case DormexCallbackCode::DisplayOnWhileAsleep:
        return sendStatusOnly(UsbMessageId::DisplayOnWhileAsleep);
    case DormexCallbackCode::Status:
        return sendStatusOnly(UsbMessageId::WakeWindowStatus);
    case DormexCallbackCode::Suspending:
        LogWrite("DormexCallback - Camera Suspend");
        return camera->Stop();
    case DormexCallbackCode::Resumed:
    {
        LogWrite("DormexCallback - Camera Resume");
        MutexGuard guard(camera->m_resumeMutex, VDCamera_Smart::m_s_resumeLockMs);
        if (guard)
            camera->m_resume = 1;
        return true;
    }
    }
    return false;
}
} // namespace VDNB2
