#pragma once
// The decision a device group makes at each frame request: which member's frame to deliver, whether the group
// stays with its current member (locked) or keeps searching, and when the round robin moves on. It knows
// nothing of devices, threads or locks: the caller supplies the members' frames, the clock and the switch of
// image processing, and holds the group's lock.
#include "nimbra2.h"
#include <cstdint>
#include <vector>

namespace VDNB2
{
struct DeviceGroup;

/// A group stays locked on its member while eyes were seen within this time, in ms.
inline constexpr double kGroupLockMs = 2000.0;
/// A searching group moves on to the next member after this much frame time, in ms.
inline constexpr double kGroupRoundRobinMs = 3000.0;
/// The time-out with which the arbitration asks a member for a frame, in ms.
inline constexpr int32_t kGroupMemberFrameTimeoutMs = 1000;

/// What the arbitration asks of the world while it decides.
class GroupMemberAccess
{
public:
    virtual ~GroupMemberAccess() = default;
    /// The newest frame of a member; 0 when `frame` was written.
    virtual NBErrorCode RequestFrame(NBDeviceId member, NBFrameRecord& frame) = 0;
    /// Switches a member's image processing on or off; the result is only for the record.
    virtual void SetImageProcessing(NBDeviceId member, bool enabled) = 0;
    /// The clock that frame time stamps come from, in ms.
    virtual double Now() = 0;
};

/// The smaller of the two eyes' distances from the image border, in whole pixels; 0 for an eye not found, so only
/// a frame with both eyes found inside the image has a margin above 0.
int64_t EyeMargin(const NBFrameRecord& frame);
/// True when the frame reports at least one eye found.
bool AnyEyeFound(const NBFrameRecord& frame);

/// One frame request of a group with members: updates the group's state and writes `record` with the delivered
/// frame. A result of 0 means that `record` was written; otherwise it is the code of the last member request that
/// failed and `record` may still hold the best frame of the others.
NBErrorCode ArbitrateGroupFrame(DeviceGroup& group, GroupMemberAccess& access, NBFrameRecord& record);
} // namespace VDNB2
