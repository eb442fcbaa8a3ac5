#pragma once
// The work behind the device exports: enumeration, information and status, start and stop, frames.
// Each returns the export's NBErrorCode; the exports add only the call frame.
#include "nimbra2.h"
#include <cstdint>

struct NBDeviceInfoRecord;
struct NBFrameRecord;

namespace VDNB2
{
class ApiContext;

/// Enumerates the devices and copies the present ones' ids, ascending, at most `*count` of them; `*count`
/// becomes the number present. 11 when the caller's count was smaller (the first ids were copied); 8 for a
/// null count, or a null `ids` with a count above 0; 10 on lock time-out.
NBErrorCode EnumerateDevices(ApiContext& api, int32_t* count, NBDeviceId* ids);
/// Fills `info` from the device's descriptor. 1 unregistered; 8 null record.
NBErrorCode GetDeviceInfo(ApiContext& api, NBDeviceId id, NBDeviceInfoRecord* info);
/// Reads the camera state as 0 lost or unknown, 1 closed, 2 open, 3 streaming. 1 unregistered; 8 null status.
NBErrorCode GetDeviceStatus(ApiContext& api, NBDeviceId id, int32_t* status);
/// Starts a device, or every member of a group. Blocks until the device's camera runs, up to 10 s per device
/// (longer while another start or stop of the same device is under way). 1 unregistered device (for a group: a
/// member that is no longer registered); 10 a start that failed or a lock that timed out; a group handles every
/// member and gives its last failure.
NBErrorCode StartDeviceOrGroup(ApiContext& api, int32_t deviceOrGroupId);
/// Stops a device, or every member of a group, waiting up to 10 s per device for its processing thread to end;
/// a thread that did not end gives 10 and is waited for again by the next stop. Codes as for the start.
NBErrorCode StopDeviceOrGroup(ApiContext& api, int32_t deviceOrGroupId);
/// Stops every registered device, present or not; the last non-zero result, or 0.
NBErrorCode StopAllDevices(ApiContext& api);
/**
 * Waits up to `timeoutMs` for a frame published since the last request for this device and copies the newest
 * one into `frame`. A file device makes one frame for each request. `frame->pixels` and the tag pointers
 * belong to the library and stay valid until the next request for this device.
 * A group id is answered by the group arbitration (the time-out is then not used).
 * Codes: 16 a watched process runs; 10 negative time-out; 1 unregistered device; 8 null record; 9 no frame
 * within the time-out (`frame` untouched).
 */
NBErrorCode GetDeviceFrame(ApiContext& api, int32_t deviceOrGroupId, int32_t timeoutMs, NBFrameRecord* frame);
} // namespace VDNB2
