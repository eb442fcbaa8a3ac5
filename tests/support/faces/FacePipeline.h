#pragma once
// Runs the two-eye pipeline over synthetic faces the way the processing thread runs it over file-camera
// frames: the device's settings first, then per frame the results cleared but the distances kept, the frame
// bound, a reset on the first frame and on every change of image size, and the processing.
#include "camera/MetaImage.h"
#include "imageproc/ImageProc.h"
#include "settings/ProcessingSettings.h"
#include "support/faces/InfraredFace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace VDNB2::test
{
/// The settings a new device starts with, with the given algorithm version.
ImageProcSettings FaceSettings(int32_t algorithmVersion);

/// Gives the frame the camera's image size and geometry, as a file camera does; the reference distance is the
/// one at which the camera's pixel scale holds.
void SetFaceGeometry(CVdMetaImage& frame, const FaceCamera& camera);

/// Writes the face's true pupil columns and glints into the frame's eye results as the detector reports them,
/// each eye's glints from left to right in the image.
void ReportTrueEyes(CVdMetaImage& frame, const FaceTruth& truth);

/// A numeric field of the image-processing settings, with its key.
struct NumericSetting
{
    const char* key;
    /// Sets the field to `value`, converted to the field's type: integers saturate at their limits and take
    /// 0 for a value that is not a number; floating fields take it as it is.
    std::function<void(double value)> set;
};
/// Every numeric field of `settings` that the device's settings table fills, in the table's order.
std::vector<NumericSetting> NumericSettings(ImageProcSettings& settings);

class FacePipeline
{
public:
    /// Frames of up to `capacityWidth` x `capacityHeight` pixels.
    FacePipeline(const ImageProcSettings& settings, uint32_t capacityWidth, uint32_t capacityHeight);

    /// Draws the sequence's next face into the frame, processes it and returns the face's truth.
    FaceTruth Step(FaceSequence& faces);
    /// Processes `frame` with its pixels and geometry already in place, one file-camera frame interval after
    /// the previous one.
    void Process(CVdMetaImage& frame);

    CVdMetaImage& Frame() { return *m_frame; }
    CVdImageProc& Pipeline() { return *m_pipeline; }

private:
    std::unique_ptr<CVdImageProc> m_pipeline;
    std::unique_ptr<CVdMetaImage> m_frame;
    double m_clock = 0.0; ///< ms
    bool m_resetDone = false;
};
} // namespace VDNB2::test
