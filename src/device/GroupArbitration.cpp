#include "device/GroupArbitration.h"
#include "device/ApiRegistry.h"
#include <algorithm>
#include <cmath>

namespace VDNB2
{
namespace
{
int64_t EyeMarginOf(const NBEyeRecord& eye, uint32_t width, uint32_t height)
{
    if (eye.found == 0 || !std::isfinite(eye.pupilX) || !std::isfinite(eye.pupilY))
    {
        return 0;
    }
    // Truncated toward zero, as a pixel index; the clamp only keeps the conversion defined.
    const auto x = static_cast<int64_t>(std::clamp(eye.pupilX, -1.0e9f, 1.0e9f));
    const auto y = static_cast<int64_t>(std::clamp(eye.pupilY, -1.0e9f, 1.0e9f));
    return std::min({x, int64_t{width} - x, y, int64_t{height} - y});
}

bool IsMember(const DeviceGroup& group, NBDeviceId device)
{
    return std::find(group.members.begin(), group.members.end(), device) != group.members.end();
}

struct Delivery
{
    NBErrorCode result = NB_OK;
    bool written = false;
};

/// Searching: every member is asked; the frame with the largest eye margin wins and its member becomes current.
/// Without a winner the current member's frame is delivered.
Delivery AskEveryMember(DeviceGroup& group, GroupMemberAccess& access, NBFrameRecord& record)
{
    Delivery delivery;
    const NBDeviceId current = group.currentDevice;
    const std::vector<NBDeviceId> members(group.members.begin(), group.members.end());
    int64_t bestMargin = 0;
    bool won = false;
    bool haveCurrentFrame = false;
    NBFrameRecord frame{};
    NBFrameRecord currentFrame{};
    for (const NBDeviceId member : members)
    {
        const NBErrorCode result = access.RequestFrame(member, frame);
        if (result != NB_OK)
        {
            delivery.result = result;
            continue;
        }
        if (AnyEyeFound(frame))
        {
            group.eyesLastSeenTime = frame.timeStamp;
        }
        const int64_t margin = EyeMargin(frame);
        if (margin > bestMargin)
        {
            bestMargin = margin;
            group.currentDevice = member;
            record = frame;
            won = true;
        }
        if (member == current)
        {
            currentFrame = frame;
            haveCurrentFrame = true;
        }
    }
    if (!won && haveCurrentFrame)
    {
        record = currentFrame;
    }
    delivery.written = won || haveCurrentFrame;
    return delivery;
}

/// Locked: only the current member is asked.
Delivery AskCurrentMember(DeviceGroup& group, GroupMemberAccess& access, NBFrameRecord& record)
{
    Delivery delivery;
    delivery.result = access.RequestFrame(group.currentDevice, record);
    delivery.written = delivery.result == NB_OK;
    group.lastSwitchTime = 0.0;
    if (delivery.written && AnyEyeFound(record))
    {
        group.eyesLastSeenTime = record.timeStamp;
    }
    return delivery;
}

/// Entering the locked state leaves image processing only to the current member; leaving it gives it back to all.
void SwitchImageProcessing(const DeviceGroup& group, GroupMemberAccess& access)
{
    const std::vector<NBDeviceId> members(group.members.begin(), group.members.end());
    if (group.locked && !group.previousLocked)
    {
        for (const NBDeviceId member : members)
        {
            if (member != group.currentDevice)
            {
                access.SetImageProcessing(member, false);
            }
        }
    }
    else if (!group.locked && group.previousLocked)
    {
        for (const NBDeviceId member : members)
        {
            access.SetImageProcessing(member, true);
        }
    }
}

/// While searching, the current member moves on to the next one every kGroupRoundRobinMs of frame time.
void AdvanceRoundRobin(DeviceGroup& group, double frameTime)
{
    if (group.lastSwitchTime == 0.0)
    {
        group.lastSwitchTime = frameTime;
    }
    if (group.locked || !(frameTime - group.lastSwitchTime > kGroupRoundRobinMs))
    {
        return;
    }
    auto next = std::find(group.members.begin(), group.members.end(), group.currentDevice);
    if (next != group.members.end())
    {
        ++next;
    }
    group.currentDevice = next == group.members.end() ? group.members.front() : *next;
    group.lastSwitchTime = frameTime;
}
} // namespace

int64_t EyeMargin(const NBFrameRecord& frame)
{
    return std::min(EyeMarginOf(frame.leftEye, frame.width, frame.height),
                    EyeMarginOf(frame.rightEye, frame.width, frame.height));
}

bool AnyEyeFound(const NBFrameRecord& frame)
{
    return frame.leftEye.found != 0 || frame.rightEye.found != 0;
}

NBErrorCode ArbitrateGroupFrame(DeviceGroup& group, GroupMemberAccess& access, NBFrameRecord& record)
{
    if (!IsMember(group, group.currentDevice))
    {
        group.currentDevice = group.members.front();
    }
    const Delivery delivery =
        group.locked ? AskCurrentMember(group, access, record) : AskEveryMember(group, access, record);

    // A group that never saw eyes is not locked, whatever the origin of the clock.
    group.previousLocked = group.locked;
    group.locked = group.eyesLastSeenTime != 0.0 && access.Now() - group.eyesLastSeenTime < kGroupLockMs;
    SwitchImageProcessing(group, access);

    if (delivery.written)
    {
        AdvanceRoundRobin(group, record.timeStamp);
    }
    return delivery.result;
}
} // namespace VDNB2
