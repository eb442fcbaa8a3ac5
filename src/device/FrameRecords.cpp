/*
 * Translates one processed frame, together with the device's tracking state, into the
 * application's frame record or the display window's record. Both public functions clear the whole
 * record first and then share the same helpers, so a field that a helper skips reads as 0 or null.
 * Images and tags are handed over as pointers, not copied, so a record is usable only while the
 * frame behind it exists and is not refilled.
 */
#include "device/FrameRecords.h"

#include "calibration/TrackingState.h"
#include "camera/ProcThreadOutput.h"

#include <cstring>

namespace VDNB2
{
namespace
{
// The eye flag is passed in separately because it comes from the calibration data in the tracking
// state, whereas the other values come from the frame.
void FillEye(const EyeResultData& eye, uint8_t trackerEyeFlag, NBEyeRecord& out)
{
    out.found = eye.found ? 1 : 0;
    out.trackerEyeFlag = trackerEyeFlag;
    out.pupilDiameter = static_cast<float>(eye.pupilDiameter);
    out.pupilX = static_cast<float>(eye.pupilX);
    out.pupilY = static_cast<float>(eye.pupilY);
    out.glint1X = static_cast<float>(eye.glint1X);
    out.glint1Y = static_cast<float>(eye.glint1Y);
    out.glint2X = static_cast<float>(eye.glint2X);
    out.glint2Y = static_cast<float>(eye.glint2Y);
    out.gazeX = static_cast<float>(eye.gazeX);
    out.gazeY = static_cast<float>(eye.gazeY);
}

/// The image, its numbers and what was found in it: what the application's record and the display's share.
void FillImageAndEyes(const ProcThreadOutput& frame, const TrackingState& tracking, NBFrameRecord& out)
{
    // Only the pointer is stored, and the width and height below describe the image it points to.
    out.pixels = frame.CurrentPixels();
    out.width = static_cast<uint32_t>(frame.m_width);
    out.height = static_cast<uint32_t>(frame.m_height);
    out.timeStamp = frame.m_timeStamp;
    out.gain = frame.m_gain;
    out.frameNumber = frame.m_frameNumber;
    out.imageNumber = frame.m_imageNumber;
    FillEye(frame.m_leftEye, tracking.m_calibrationData.m_leftTrackerFlag, out.leftEye);
    FillEye(frame.m_rightEye, tracking.m_calibrationData.m_rightTrackerFlag, out.rightEye);
    // Takes the tracker's flag as it stands, unlike the found fields of the eyes, which are
    // reduced to 1 or 0.
    out.gaze.valid = frame.m_trackerFlag;
    out.gaze.x = frame.m_trackerFigures[0];
    out.gaze.y = frame.m_trackerFigures[1];
    out.gaze.value3 = frame.m_trackerFigures[2];
    out.gaze.value4 = frame.m_trackerFigures[3];
    out.focusValue = static_cast<float>(frame.m_focusValue);
    out.frameDistance = static_cast<float>(frame.m_frameDistance);
    out.trackerWord = frame.m_trackerWord;
}

// Expects a record that is already cleared. The region is stored as left, top, width, height, and
// without a region rectangle only the last two are written: a frame of 640 by 480 then gives 0, 0,
// 640, 480, the whole image.
void FillRegionAndScale(const ProcThreadOutput& frame, NBFrameRecord& out)
{
    if (frame.m_regionRect)
    {
        out.region[0] = frame.m_regionRect->left;
        out.region[1] = frame.m_regionRect->top;
        out.region[2] = frame.m_regionRect->width;
        out.region[3] = frame.m_regionRect->height;
    }
    else
    {
        out.region[2] = frame.m_width;
        out.region[3] = frame.m_height;
    }
    out.imageScale = static_cast<float>(frame.m_imageScale);
}
} // namespace

void FillFrameRecord(const ProcThreadOutput& frame, const TrackingState& tracking, NBDeviceId id, NBFrameRecord& out)
{
    // Must stay first: the helpers and the tag branches below leave some fields unwritten and
    // count on them being zero.
    std::memset(&out, 0, sizeof out);
    FillImageAndEyes(frame, tracking, out);
    FillRegionAndScale(frame, out);
    out.deviceId = id;
    // With no tags both pointers stay null, so a reader has to test intTagCount before following
    // it. The count is itself a pointer into the frame, as is the array; the double tags work the
    // same way.
    if (frame.m_tags32.count != 0)
    {
        out.intTagCount = &frame.m_tags32.count;
        out.intTags = frame.m_tags32.values.data();
    }
    if (frame.m_tagsDouble.count != 0)
    {
        out.doubleTagCount = &frame.m_tagsDouble.count;
        out.doubleTags = frame.m_tagsDouble.values.data();
    }
    // From here on the values go to the application's record only; the display record does not get
    // them.
    out.leftEyeDistance = static_cast<float>(frame.m_leftEye.distance);
    out.rightEyeDistance = static_cast<float>(frame.m_rightEye.distance);
    out.trackerValue1 = frame.m_trackerValues[0];
    out.trackerValue2 = frame.m_trackerValues[1];
    out.trackerValue3 = frame.m_trackerValues[2];
    out.pixelsPerMmX = frame.m_pixelsPerMmX;
}

// Fills only the frame part of the display's record and leaves the rest zero. When
// withRegionAndScale is false, the region and imageScale are 0 too, which then means not given and
// not an empty region.
void FillDisplayRecord(const ProcThreadOutput& frame, const TrackingState& tracking, bool withRegionAndScale,
                       FrameResultRecord& out)
{
    std::memset(&out, 0, sizeof out);
    FillImageAndEyes(frame, tracking, out.frame);
    if (withRegionAndScale)
        FillRegionAndScale(frame, out.frame);
}
} // namespace VDNB2
