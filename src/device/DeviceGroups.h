#pragma once
// Device groups: several devices that look at the same person, treated as one source. A frame request with a
// group id delivers the frame of the member that sees both eyes farthest from the image border, stays with that
// member while eyes keep being seen (switching image processing off on the others) and otherwise moves on to the
// next member every few seconds of frame time.
#include "nimbra2.h"
#include <cstdint>

namespace VDNB2
{
class ApiContext;

/// Registers a new, empty group and writes its id. 0; 10 when the group map's lock timed out.
NBErrorCode DeviceGroupCreate(ApiContext& api, NBDeviceGroupId* groupId);
/// Appends a registered device to the group (moving it to the end when it is a member already); the first member
/// becomes the current device. 0; 1 unregistered device (tested first); 17 unregistered group; 10.
NBErrorCode DeviceGroupAddDevice(ApiContext& api, NBDeviceGroupId group, NBDeviceId device);
/// Removes every occurrence of the device; when it was current, the first remaining member becomes current.
/// 0; 1; 17; 10.
NBErrorCode DeviceGroupRemoveDevice(ApiContext& api, NBDeviceGroupId group, NBDeviceId device);
/// Copies at most `*count` member ids in list order into `ids` and sets `*count` to the number of members.
/// 0; 11 when the capacity was smaller (the first ids are written); 17; 10. `ids` may be null only with a
/// capacity of 0 or less; a null `count` gives 8.
NBErrorCode EnumerateGroupDevices(ApiContext& api, NBDeviceGroupId group, int32_t* count, NBDeviceId* ids);
/// One frame for each member, in list order, each asked with the caller's time-out, into consecutive records.
/// 11 when `*count` is smaller than the number of members (count unchanged); otherwise the code of the last
/// member that failed, or 0, with `*count` set to the number of members. 16; 17; 10; 8 for null pointers.
NBErrorCode DeviceGroupGetFrames(ApiContext& api, NBDeviceGroupId group, int32_t timeoutMs, int32_t* count,
                                 NBFrameRecord* frames);
/// The group arbitration, answering a frame request made with a group id (the caller's time-out is not used:
/// each member is asked with a time-out of 1,000 ms while the group searches, only the current member while it
/// is locked). A result of 0 means that `*record` was written with a member's frame. The group map's lock is held
/// throughout, so a request may take about a second per member. 17; 10 for a group without members or a lock
/// time-out; 8 for a null `record`; otherwise the code of the last member request that failed.
NBErrorCode DeviceGroupGetFrame(ApiContext& api, NBDeviceGroupId group, NBFrameRecord* record);
/// How a group switches a member's image processing: "DeviceImageProcessingEnabled" in the one container that all
/// groups share (registered on first use) is applied to the member as an import does, which also keeps it in the
/// member's last settings. The result is only traced.
void SwitchMemberImageProcessing(ApiContext& api, NBDeviceId member, bool enabled);
} // namespace VDNB2
