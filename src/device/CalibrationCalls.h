#pragma once
// The work behind the calibration exports: calibration records and their files, applying them to trackers, and
// the calibration procedure that a tracker runs step by step. Each returns the export's NBErrorCode; the exports
// add only the call frame. Codes and waits are those of the public header.
//
// One calibration runs in the process at a time: the running pair of device and calibration id is set by
// InitializeCalibration and cleared by FinalizeCalibration and CancelCalibration before they ask the tracker.
// The steps in between accept only the running calibration's id and talk to its device. An application drives
// one calibration from one thread; the pair is read and written whole, so other threads see either the old or
// the new pair.
#include "nimbra2.h"
#include <cstdint>

namespace VDNB2
{
class ApiContext;

/// The largest value count of one focused-target request: what fits one message buffer beside its header and
/// the two leading fields.
inline constexpr int32_t kMaxFocusedTargetValues = 1'048'571;

// --- records and files ---
/// A new record, a copy of `source` when that is registered, else empty. 8 null out id; 10 lock time-out.
NBErrorCode CreateCalibration(ApiContext& api, NBCalibrationId source, NBCalibrationId* id);
/// Loads a calibration file into the registered record `*id` (biases then 0) or into a new one whose id goes to
/// `*id`. 6 null path; 8 null id; 10 unreadable or empty file (nothing changes), lock time-out.
NBErrorCode LoadCalibration(ApiContext& api, const char* path, NBCalibrationId* id);
/// Saves the record's bytes. 3; 6; 10 no bytes or write failure.
NBErrorCode SaveCalibration(ApiContext& api, const char* path, NBCalibrationId id);
/// Sets the bias of eye 0 (left) or 1 (right) in place. 3; 10 any other eye.
NBErrorCode AddCalibrationBias(ApiContext& api, NBCalibrationId id, int32_t eye, float x, float y);

// --- applying to a tracker ---
/// Sends record and biases to the tracker and, when it accepts, saves the record as the device's last
/// calibration in the cache folder (the save's outcome does not change the result). 1; 3; 10 not a tracker, no
/// bytes, refused or not answered.
NBErrorCode ApplyCalibrationToDevice(ApiContext& api, NBDeviceId device, NBCalibrationId calibration);
/// Sends the device's last calibration again with biases of 0. 1; 10 no such file, not a tracker, refused.
NBErrorCode ApplyLastCalibrationToDevice(ApiContext& api, NBDeviceId device);
/// The tracker's eye-radius calibration: its status word (10 when not exchanged or the reply was short), and the
/// radii of the reply (0 when it carries none) into the outputs once the tracker was asked. 1; 8 null output; 10
/// not a tracker.
NBErrorCode CalibrateEyeRadius(ApiContext& api, NBDeviceId device, float value, float* leftRadius, float* rightRadius);

// --- the procedure ---
/// Makes (device, calibration) the running calibration and starts it on the tracker. 1; 13 not streaming; 3;
/// 10 system settings lock, not a tracker, refused or not answered (the pair stays set).
NBErrorCode InitializeCalibration(ApiContext& api, NBDeviceId device, NBCalibrationId calibration, int32_t value);
/// The running calibration's targets; none for a registered id that does not run (0). `*count` becomes the
/// number of targets, 0 on failure. 3; 8 null or negative count, null array for a positive count; 11 more
/// targets than `*count` (none written); 10 not exchanged or a short reply; else the tracker's non-zero status.
NBErrorCode GetCalibrationTargets(ApiContext& api, NBCalibrationId id, int32_t* count,
                                  NBCalibrationTargetRecord* targets);
/// Collects one target; with `block`, also waits up to duration + 100 ms for the tracker's report that the step
/// ended. 3; 10 not the running calibration, device gone or not a tracker, refused, not answered, no report.
NBErrorCode CalibrateTarget(ApiContext& api, NBCalibrationId id, int32_t target, int32_t durationMs, bool block);
/// The tracker's status of one target (4 when the reply carries none). 3; 8; 10 as for CalibrateTarget; else the
/// tracker's status word.
NBErrorCode GetCalibrationStatus(ApiContext& api, NBCalibrationId id, int32_t target, int32_t* status);
/// The tracker's three scores of one target and eye. 8 (first); 3; 10; else the tracker's status word.
NBErrorCode GetCalibrationScoring(ApiContext& api, NBCalibrationId id, int32_t target, int32_t eye,
                                  NBCalibrationScoreRecord* score);
/// The target the person looks at, -1 for none. 8 (first); 3; 10; else the tracker's status word.
NBErrorCode DetectFocusedTarget(ApiContext& api, NBCalibrationId id, const int32_t* values, int32_t count,
                                int32_t value, int32_t* focusedTarget);
/// Ends the running calibration and takes the tracker's result into the record (biases then 0): the short
/// request first, the older one when that was not exchanged. Any result but 0 leaves the record as it was.
/// 3; 10 as for CalibrateTarget, not exchanged, a reply short of the bytes it announces; else the tracker's
/// status word.
NBErrorCode FinalizeCalibration(ApiContext& api, NBCalibrationId id);
/// Ends the running calibration without a result. 3; 10 as for CalibrateTarget.
NBErrorCode CancelCalibration(ApiContext& api, NBCalibrationId id);
} // namespace VDNB2
