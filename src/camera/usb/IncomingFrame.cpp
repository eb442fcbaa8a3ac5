/*
 * Builds one frame from a tracking record and, where possible, the newest image in the ring.
 * ComposeFrame starts with the record's own size and eye positions, lets the image slot replace
 * them if the record asks for it, and cuts the size to 0 x 0 if the frame's buffer is too small.
 * Pixels and details are copied while the ring's mutex is held; the remaining fields are filled
 * afterwards from the record and the local geometry.
 */
#include "camera/usb/IncomingFrame.h"
#include "core/MutexGuard.h"
#include <algorithm>
#include <cstring>
#include <memory>

namespace VDNB2
{
namespace
{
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
    // The values are matched by position, so their order must follow the members of EyePositions.
    return {eye.pupilX, eye.pupilY, eye.glint1X, eye.glint1Y, eye.glint2X, eye.glint2Y};
}

FrameGeometry RecordGeometry(const FrameResultRecord& record)
{
    const NBFrameRecord& r = record.frame;
    return {static_cast<int32_t>(r.width), static_cast<int32_t>(r.height), RecordEye(r.leftEye),
            RecordEye(r.rightEye),         r.leftEye.found != 0,           r.rightEye.found != 0};
}

// Size and positions are replaced outright, but a found flag only when the image settled it: with
// Undetermined the flag from the record stays.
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
    // The signs are checked before the casts, because a negative size would turn into a huge
    // unsigned one. The product is formed in 64 bits, where two int32_t sizes cannot overflow. For
    // example, 640 x 480 needs an m_pixelCount of at least 307200.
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
    const std::span<const uint8_t> pixels = slot.Pixels();
    // A 640 x 480 image with only 300000 bytes received gets those copied and the last 7200 bytes
    // zeroed, so no pixels of an earlier frame show through. Surplus bytes are left out.
    const std::size_t copied = std::min(bytes, pixels.size());
    std::memcpy(target, pixels.data(), copied);
    std::memset(target + copied, 0, bytes - copied);
}

// Position and found flag may come from the image, while gaze, pupil diameter and tracker flag are
// taken from the record in either case.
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
    // Uses the checked size, so the region is empty when the image was reported as 0 x 0.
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

void ComposeFrame(const FrameResultRecord& record, ImageRing& ring, CVdMetaImage& frame)
{
    FrameGeometry geometry = RecordGeometry(record);
    {
        // Held to the end of this block, since the slot's pixels and details are read in place.
        MutexGuard guard(ring.mutex, kRingLockTimeoutMs);
        RingIndices& indices = ring.indices;
        if (guard)
            indices.read = indices.write; // the newest image; it may serve several records
        // The guard is tested first because the indices may only be read under the mutex. A read
        // index of -1 means that no image has been stored yet.
        if (guard && indices.read >= 0 && record.frame.imageScale >= 1.0f)
        {
            const ImageSlot& slot = ring.slots[static_cast<std::size_t>(indices.read)];
            if (record.imageGeometry == kImageGeometryFromImage)
                TakeSlotGeometry(slot, geometry);
            // Has to come after the slot's size was taken and before the copy: CopySlotPixels does
            // not check the buffer's size itself.
            KeepWithinPixelBuffer(frame, geometry);
            frame.m_detailRecords = slot.details;
            CopySlotPixels(slot, geometry, frame);
            frame.m_imageNumber = slot.imageNumber;
        }
        else
        {
            // The record's size is checked here too, as the frame keeps its old buffer but still
            // gets a new width and height.
            KeepWithinPixelBuffer(frame, geometry);
        }
    }
    FillFrame(record, geometry, frame);
}
} // namespace VDNB2
