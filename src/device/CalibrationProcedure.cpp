// Applying calibrations to trackers, and the calibration procedure that a tracker runs step by step. Every step
// is one message to the device's tracker camera.
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationRecord.h"
#include "camera/usb/VDCamera_Smart.h"
#include "core/CacheFolders.h"
#include "core/Log.h"
#include "core/MutexGuard.h"
#include "device/ApiContext.h"
#include "device/ApiRegistry.h"
#include "device/CalibrationCalls.h"
#include "device/TrackerDevice.h"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace VDNB2
{
namespace
{
/// The finalise request's own reply wait; the older request that follows a missed reply waits the usual time.
constexpr uint32_t kShortFinaliseTimeout = 500;
/// How much longer than the collection itself a blocking calibration step waits for the tracker's report, ms.
constexpr int64_t kStepReportGrace = 100;

/// The one calibration that runs in the process: its device and calibration id, 0 and 0 for none. Both travel in
/// one word, so that a reader never sees the device of one pair with the calibration of another.
class ActiveCalibration
{
public:
    struct Pair
    {
        NBDeviceId device = 0;
        NBCalibrationId calibration = 0;
    };

    void Set(NBDeviceId device, NBCalibrationId calibration)
    {
        m_pair.store(uint64_t{static_cast<uint32_t>(device)} << 32 | static_cast<uint32_t>(calibration));
    }
    void Clear() { m_pair.store(0); }
    Pair Get() const
    {
        const uint64_t pair = m_pair.load();
        return {static_cast<NBDeviceId>(static_cast<uint32_t>(pair >> 32)),
                static_cast<NBCalibrationId>(static_cast<uint32_t>(pair))};
    }

private:
    std::atomic<uint64_t> m_pair{0};
};

ActiveCalibration s_activeCalibration;

/// The checks of every step after the start: a registered id (else 3) that is the running calibration's, whose
/// device is registered and is a tracker (else 10).
NBErrorCode FindRunningTracker(ApiRegistry& registry, NBCalibrationId id, VDCamera_Smart*& tracker)
{
    if (!registry.HasCalibration(id))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    const ActiveCalibration::Pair running = s_activeCalibration.Get();
    if (running.calibration != id)
    {
        return NB_ERROR_FAILED;
    }
    return FindTrackerCamera(registry, running.device, tracker) == NB_OK ? NB_OK : NB_ERROR_FAILED;
}

/// A tracker's status word as a step's result: passed on as it is.
NBErrorCode StatusResult(uint32_t status)
{
    return static_cast<NBErrorCode>(status);
}

/// The status of a finalise reply; a success that handed over no calibration (the reply was taken as another
/// message's) is none, so that it cannot empty the record.
uint32_t FinaliseStatus(const UsbMessageParams& params, uint32_t status)
{
    return status == kUsbStatusSuccess && !params.resultCalibrationFilled ? kUsbStatusExchangeFailed : status;
}

/// Asks for the tracker's result of the calibration into `result`: the short request, and the older one when the
/// short one took no reply. The status of the reply, or 10 when neither took one.
uint32_t RequestFinalCalibration(VDCamera_Smart& tracker, CalibrationRecord& result)
{
    UsbMessageParams params;
    params.resultCalibration = &result;
    if (tracker.SendUsbMessage(UsbMessageId::FinaliseCalibrationShort, params, kShortFinaliseTimeout))
    {
        return FinaliseStatus(params, params.status);
    }
    params = UsbMessageParams{};
    params.resultCalibration = &result;
    return FinaliseStatus(params,
                          ExchangeForStatus(tracker, UsbMessageId::FinaliseCalibration, params, kTrackerReplyTimeout));
}

/// The device's serial number, for the name of its calibration file; false for an unregistered device.
bool FindSerialNumber(const ApiRegistry& registry, NBDeviceId device, std::string& serialNumber)
{
    DeviceDescriptor descriptor;
    if (!registry.GetDeviceDescriptor(device, &descriptor))
    {
        return false;
    }
    serialNumber = descriptor.serialNumber;
    return true;
}
} // namespace

NBErrorCode ApplyCalibrationToDevice(ApiContext& api, NBDeviceId device, NBCalibrationId calibration)
{
    ApiRegistry& registry = api.Registry();
    std::string serialNumber;
    if (!FindSerialNumber(registry, device, serialNumber))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (!registry.HasCalibration(calibration))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    VDCamera_Smart* tracker = nullptr;
    // Another thread may assign the registered record meanwhile: the tracker and the file get a copy.
    const CalibrationRecord* registered = registry.FindCalibration(calibration);
    CalibrationRecord record;
    if (FindTrackerCamera(registry, device, tracker) != NB_OK || registered == nullptr ||
        !record.AssignFrom(*registered) || record.m_bytes.empty() ||
        tracker->SendCalibration(record) != kUsbStatusSuccess)
    {
        return NB_ERROR_FAILED;
    }
    // The tracker has it now; the file only serves a later re-apply.
    if (!CalibrationSave(record, GetWritableCachePath(DeviceCalibrationFileName(serialNumber))))
    {
        LogWrite("The last calibration of device %d could not be saved", device);
    }
    return NB_OK;
}

NBErrorCode ApplyLastCalibrationToDevice(ApiContext& api, NBDeviceId device)
{
    ApiRegistry& registry = api.Registry();
    std::string serialNumber;
    if (!FindSerialNumber(registry, device, serialNumber))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    CalibrationRecord last; // biases 0: a file holds none
    VDCamera_Smart* tracker = nullptr;
    if (!CalibrationLoad(last, FindCacheFile(DeviceCalibrationFileName(serialNumber))) ||
        FindTrackerCamera(registry, device, tracker) != NB_OK)
    {
        return NB_ERROR_FAILED;
    }
    return tracker->SendCalibration(last) == kUsbStatusSuccess ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode CalibrateEyeRadius(ApiContext& api, NBDeviceId device, float value, float* leftRadius, float* rightRadius)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (leftRadius == nullptr || rightRadius == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    VDCamera_Smart* tracker = nullptr;
    if (FindTrackerCamera(registry, device, tracker) != NB_OK)
    {
        return NB_ERROR_FAILED;
    }
    UsbMessageParams params;
    params.eyeRadiusArgument = value;
    const uint32_t status = ExchangeForStatus(*tracker, UsbMessageId::CalibrateEyeRadius, params, kTrackerReplyTimeout);
    *leftRadius = params.leftEyeRadius;
    *rightRadius = params.rightEyeRadius;
    return StatusResult(status);
}

NBErrorCode InitializeCalibration(ApiContext& api, NBDeviceId device, NBCalibrationId calibration, int32_t value)
{
    ApiRegistry& registry = api.Registry();
    if (!registry.HasDevice(device))
    {
        return NB_ERROR_UNKNOWN_DEVICE;
    }
    if (registry.UpdateDeviceStatus(device) != CameraState::Streaming)
    {
        return NB_ERROR_NOT_STREAMING;
    }
    if (!registry.HasCalibration(calibration))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    // A calibration starts only while the system settings, which hold its screen margins, can be had.
    if (!MutexGuard(registry.SystemSettingsMutex(), kRegistryLockTimeout))
    {
        return NB_ERROR_FAILED;
    }
    VDCamera_Smart* tracker = nullptr;
    if (FindTrackerCamera(registry, device, tracker) != NB_OK)
    {
        return NB_ERROR_FAILED;
    }
    s_activeCalibration.Set(device, calibration);
    UsbMessageParams params;
    params.calibrationInitValue = value;
    return ExchangeAccepted(*tracker, UsbMessageId::CalibrationInitialise, params, kTrackerReplyTimeout);
}

NBErrorCode GetCalibrationTargets(ApiContext& api, NBCalibrationId id, int32_t* count,
                                  NBCalibrationTargetRecord* targets)
{
    if (count == nullptr || *count < 0 || (targets == nullptr && *count > 0))
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    ApiRegistry& registry = api.Registry();
    if (!registry.HasCalibration(id))
    {
        return NB_ERROR_UNKNOWN_CALIBRATION;
    }
    // A calibration that does not run has no targets.
    std::vector<UsbCalibrationTarget> listed;
    const ActiveCalibration::Pair running = s_activeCalibration.Get();
    VDCamera_Smart* tracker = nullptr;
    if (running.calibration == id && FindTrackerCamera(registry, running.device, tracker) == NB_OK)
    {
        const uint32_t status = tracker->GetCalibrationTargets(listed);
        if (status != kUsbStatusSuccess)
        {
            *count = 0;
            return StatusResult(status);
        }
    }
    const int32_t capacity = *count;
    *count = static_cast<int32_t>(listed.size());
    if (capacity < *count)
    {
        return NB_ERROR_BUFFER_TOO_SMALL;
    }
    std::transform(listed.begin(), listed.end(), targets,
                   [](const UsbCalibrationTarget& target) {
                       return NBCalibrationTargetRecord{target.id, target.x, target.y};
                   });
    return NB_OK;
}

NBErrorCode CalibrateTarget(ApiContext& api, NBCalibrationId id, int32_t target, int32_t durationMs, bool block)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    // A report left over from an earlier step must not end this one.
    const platform::Event& stepEnded = tracker->CalibrationPointEvent();
    stepEnded.Reset();
    UsbMessageParams params;
    params.target = target;
    params.durationOrValue = durationMs;
    const NBErrorCode sent = ExchangeAccepted(*tracker, UsbMessageId::CalibrateTarget, params, kTrackerReplyTimeout);
    if (sent != NB_OK || !block)
    {
        return sent;
    }
    const int64_t waitMs = std::clamp<int64_t>(int64_t{durationMs} + kStepReportGrace, 0, platform::kInfinite - 1);
    return stepEnded.Wait(static_cast<uint32_t>(waitMs)) == platform::WaitResult::Signaled ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode GetCalibrationStatus(ApiContext& api, NBCalibrationId id, int32_t target, int32_t* status)
{
    if (status == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    UsbMessageParams params;
    params.target = target;
    params.calibrationStatus = kUsbUnknownCalibrationStatus;
    const uint32_t result = ExchangeForStatus(*tracker, UsbMessageId::CalibrationStatus, params, kTrackerReplyTimeout);
    *status = static_cast<int32_t>(params.calibrationStatus);
    return StatusResult(result);
}

NBErrorCode GetCalibrationScoring(ApiContext& api, NBCalibrationId id, int32_t target, int32_t eye,
                                  NBCalibrationScoreRecord* score)
{
    if (score == nullptr)
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    UsbMessageParams params;
    params.target = target;
    params.eye = eye;
    const uint32_t result = ExchangeForStatus(*tracker, UsbMessageId::CalibrationScoring, params, kTrackerReplyTimeout);
    *score = NBCalibrationScoreRecord{params.scores[0], params.scores[1], params.scores[2]};
    return StatusResult(result);
}

NBErrorCode DetectFocusedTarget(ApiContext& api, NBCalibrationId id, const int32_t* values, int32_t count,
                                int32_t value, int32_t* focusedTarget)
{
    if (focusedTarget == nullptr || count < 0 || count > kMaxFocusedTargetValues || (values == nullptr && count > 0))
    {
        return NB_ERROR_INVALID_ARGUMENT;
    }
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    UsbMessageParams params;
    params.durationOrValue = value;
    params.focusValues = std::span<const int32_t>(values, static_cast<std::size_t>(count));
    params.target = kUsbNoFocusedTarget;
    const uint32_t result =
        ExchangeForStatus(*tracker, UsbMessageId::DetectFocusedTarget, params, kTrackerReplyTimeout);
    *focusedTarget = params.target;
    return StatusResult(result);
}

NBErrorCode FinalizeCalibration(ApiContext& api, NBCalibrationId id)
{
    ApiRegistry& registry = api.Registry();
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(registry, id, tracker); found != NB_OK)
    {
        return found;
    }
    // The procedure ends here, also when the tracker hands over no result.
    s_activeCalibration.Clear();
    CalibrationRecord result; // biases 0: a new calibration starts without
    const uint32_t status = RequestFinalCalibration(*tracker, result);
    if (status != kUsbStatusSuccess)
    {
        return StatusResult(status);
    }
    CalibrationRecord* record = registry.FindCalibration(id);
    return record != nullptr && record->AssignFrom(result) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode CancelCalibration(ApiContext& api, NBCalibrationId id)
{
    VDCamera_Smart* tracker = nullptr;
    if (const NBErrorCode found = FindRunningTracker(api.Registry(), id, tracker); found != NB_OK)
    {
        return found;
    }
    s_activeCalibration.Clear();
    UsbMessageParams params;
    return ExchangeAccepted(*tracker, UsbMessageId::CancelCalibration, params, kTrackerReplyTimeout);
}
} // namespace VDNB2
