#pragma once
// Turns a tracking record and the newest camera image into a frame.
#include "camera/MetaImage.h"
#include "camera/usb/IncomingRings.h"
#include "camera/usb/UsbIncomingRecords.h"

namespace VDNB2
{
/// Fills `frame` from `record`: numbers, times, gain, eyes, gaze and tracker figures. The newest image of `ring`
/// serves when there is one and the record's image scale is at least 1: its pixels, detail records and number go
/// into the frame, and with the record's geometry word, its size and eye positions too. It stays in the ring, as
/// the slot the grab reads, for the records that follow. Without such an image (or when the ring's mutex was not
/// had within kRingLockTimeoutMs) the frame keeps its pixels, detail records and image number.
/// A width and height that the frame's pixel buffer does not hold are reported as 0 x 0; the record's tracking
/// results are delivered all the same.
void ComposeFrame(const FrameResultRecord& record, ImageRing& ring, CVdMetaImage& frame);
} // namespace VDNB2
