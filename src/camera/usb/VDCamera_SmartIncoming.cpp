// What a tracker sends of its own accord: the two transport callbacks, the grab that turns tracking records
// and images into frames, the readers of the metrics and sharpness rings, and the wake window's calls.
#include "camera/usb/TrackerValues.h"
#include "camera/usb/UsbDiscovery.h"
#include "camera/usb/UsbIncomingParser.h"
#include "camera/usb/UsbMessageHeader.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "platform/Thread.h"
#include <algorithm>
#include <cstring>
#include <mutex>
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

// Trackers of both kinds, counted afresh at most once a second for the whole process.
uint32_t CountTrackers()
{
    static std::mutex mutex;
    static bool counted = false;
    static double countedAtMs = 0.0;
    static uint32_t count = 0;
    std::lock_guard lock(mutex);
    const double now = PCTime();
    if (!counted || now - countedAtMs >= kDeviceCountIntervalMs)
    {
        count = CountKernelDriverCameras() + CountWinUsbDevices();
        countedAtMs = now;
        counted = true;
    }
    return count;
}

UsbMessageId IdOf(const UsbMessageHeader& header)
{
    return static_cast<UsbMessageId>(header.messageId);
}

// Where a frame's image and eye positions come from, decided before the frame is filled.
struct FrameGeometry
{
    int32_t width = 0;
    int32_t height = 0;
    EyePositions left;
    EyePositions right;
    bool leftFound = false;
    bool rightFound = false;
};

EyePositions RecordEye(const NBEyeRecord& eye)
{
    return {eye.pupilX, eye.pupilY, eye.glint1X, eye.glint1Y, eye.glint2X, eye.glint2Y};
}

FrameGeometry RecordGeometry(const FrameResultRecord& record)
{
    const NBFrameRecord& r = record.frame;
    return {static_cast<int32_t>(r.width), static_cast<int32_t>(r.height), RecordEye(r.leftEye),
            RecordEye(r.rightEye),         r.leftEye.found != 0,           r.rightEye.found != 0};
}

void TakeSlotGeometry(const ImageSlot& slot, FrameGeometry& geometry)
{
    geometry.width = slot.width;
    geometry.height = slot.height;
    geometry.left = slot.leftEye;
    geometry.right = slot.rightEye;
    if (slot.leftState != ImageEyeState::Undetermined)
        geometry.leftFound = slot.leftState == ImageEyeState::Found;
    if (slot.rightState != ImageEyeState::Undetermined)
        geometry.rightFound = slot.rightState == ImageEyeState::Found;
}

// The application and the display read width x height bytes of the frame's pixels: a size that its buffer
// does not hold is reported as no image at all.
void KeepWithinPixelBuffer(const CVdMetaImage& frame, FrameGeometry& geometry)
{
    const bool fits = geometry.width >= 0 && geometry.height >= 0 && frame.m_pixelCount >= 0 &&
                      static_cast<uint64_t>(geometry.width) * static_cast<uint64_t>(geometry.height) <=
                          static_cast<uint64_t>(frame.m_pixelCount);
    if (!fits)
        geometry.width = geometry.height = 0;
}

// The image's bytes into the frame's second buffer; what the tracker did not send reads as 0.
void CopySlotPixels(const ImageSlot& slot, const FrameGeometry& geometry, CVdMetaImage& frame)
{
    const std::size_t bytes = static_cast<std::size_t>(geometry.width) * static_cast<std::size_t>(geometry.height);
    uint8_t* target = frame.m_secondBuffer.get();
    if (bytes == 0 || target == nullptr)
        return;
    const std::size_t copied = std::min({bytes, slot.pixelBytes, slot.pixels.Capacity()});
    std::memcpy(target, slot.pixels.Data(), copied);
    std::memset(target + copied, 0, bytes - copied);
}

void FillEye(const NBEyeRecord& record, const EyePositions& position, bool found, EyeResultData& eye)
{
    eye.found = found;
    eye.state = found ? 2 : 0;
    eye.pupilX = position.pupilX;
    eye.pupilY = position.pupilY;
    eye.glint1X = position.glint1X;
    eye.glint1Y = position.glint1Y;
    eye.glint2X = position.glint2X;
    eye.glint2Y = position.glint2Y;
    eye.gazeX = record.gazeX;
    eye.gazeY = record.gazeY;
    eye.pupilDiameter = record.pupilDiameter;
    eye.trackerEyeFlag = record.trackerEyeFlag;
}

void FillFrame(const FrameResultRecord& record, const FrameGeometry& geometry, CVdMetaImage& frame)
{
    const NBFrameRecord& r = record.frame;
    frame.m_bufferSelect = false;
    frame.m_frameNumber = r.frameNumber;
    frame.m_width = geometry.width;
    frame.m_height = geometry.height;
    frame.m_timeStamp = r.timeStamp;
    frame.m_secondTimeStamp = r.timeStamp;
    frame.m_gain = r.gain;
    frame.m_regionRect = std::make_unique<RegionRect>(RegionRect{0, 0, geometry.width, geometry.height});
    frame.m_imageScale = r.imageScale;
    FillEye(r.leftEye, geometry.left, geometry.leftFound, frame.m_leftEye);
    FillEye(r.rightEye, geometry.right, geometry.rightFound, frame.m_rightEye);
    frame.m_trackerFlag = r.gaze.valid;
    frame.m_trackerFigures = {r.gaze.x, r.gaze.y, r.gaze.value3, r.gaze.value4};
    frame.m_focusValue = r.focusValue;
    frame.m_frameDistance = r.frameDistance;
    frame.m_trackerWord = r.trackerWord;
}
} // namespace

void VDCamera_Smart::CallBackData(std::span<const uint8_t> message, void* camera)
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

void VDCamera_Smart::CallBackImage(std::span<const uint8_t> message, void* camera)
{
    if (message.data() == nullptr || camera == nullptr || message.size() < kUsbHeaderSize)
        return;
    try
    {
        static_cast<VDCamera_Smart*>(camera)->OnImageMessage(message);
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
    // The window message of the report belongs to the wake window, which posts nothing yet.
    m_awake.store(action.awake ? 1 : 0);
}

void VDCamera_Smart::OnImageMessage(std::span<const uint8_t> message)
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
                StoreCameraImage(m_imageRing, *image);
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
    if (CountTrackers() < 1 || ResumeRequested())
        return Reconnect();

    auto record = m_trackingRecords.TakeOldest(m_s_recordWaitMs);
    if (!record)
        return false;

    FrameGeometry geometry = RecordGeometry(*record);
    {
        MutexGuard guard(m_imageRing.mutex, kRingLockTimeoutMs);
        RingIndices& indices = m_imageRing.indices;
        if (guard)
            indices.read = indices.write; // the newest image; it may serve several records
        if (guard && indices.read >= 0 && record->frame.imageScale >= 1.0f)
        {
            const ImageSlot& slot = m_imageRing.slots[static_cast<std::size_t>(indices.read)];
            if (record->imageGeometry == kImageGeometryFromImage)
                TakeSlotGeometry(slot, geometry);
            KeepWithinPixelBuffer(frame, geometry);
            frame.m_detailRecords = slot.details;
            CopySlotPixels(slot, geometry, frame);
            frame.m_imageNumber = slot.imageNumber;
        }
        else
        {
            KeepWithinPixelBuffer(frame, geometry);
        }
    }
    FillFrame(*record, geometry, frame);
    if (auto values = LoadTrackerValues(m_s_valuesWaitMs))
        frame.m_trackerValues = *values;
    return true;
}

bool VDCamera_Smart::ResumeRequested()
{
    MutexGuard guard(m_resumeMutex, m_s_resumeLockMs);
    return guard && m_resume != 0;
}

bool VDCamera_Smart::Reconnect()
{
    Stop();
    platform::SleepMs(kReconnectPauseMs);
    if (!Open() || !Start())
        return false;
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
        UsbMessageParams params;
        camera->SendUsbMessage(id, params, kDormexMessageTimeoutMs);
        return params.status == kUsbStatusSuccess;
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
