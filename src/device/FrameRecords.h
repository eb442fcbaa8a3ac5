#pragma once
// The records that leave a device's frames: the application's frame record and the display window's copy.
#include "camera/usb/UsbIncomingRecords.h"
#include "nimbra2.h"

namespace VDNB2
{
class ProcThreadOutput;
struct TrackingState;

/// The public record of a frame. Pixels and tag lists are pointed to, not copied: they stay valid while the
/// device holds this frame, which is until the next request for the device.
void FillFrameRecord(const ProcThreadOutput& frame, const TrackingState& tracking, NBDeviceId id, NBFrameRecord& out);

/// The display window's copy of a frame: zero but for the image, its numbers, the eye blocks, the weighted gaze,
/// focus value, frame distance and tracker word; a tracker's copy also carries the region and the image scale.
/// The pixels are pointed to.
void FillDisplayRecord(const ProcThreadOutput& frame, const TrackingState& tracking, bool withRegionAndScale,
                       FrameResultRecord& out);
} // namespace VDNB2
