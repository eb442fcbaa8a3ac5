// The synthetic faces and the eye-distance estimator agree: glints drawn for a known distance give that
// distance back when they are read exactly, so that a distance error in the pipeline's accuracy comes from
// finding the glints, not from the faces.
#include "camera/MetaImage.h"
#include "imageproc/EyeDistanceEstimator.h"
#include "support/faces/FacePipeline.h"
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2::test
{
TEST(FaceGeometry, TrueGlintsGiveTheTrueDistanceThroughTheEstimator)
{
    for (const bool mirrored : {false, true})
    {
        const FaceCamera camera{.width = 1280, .height = 720, .pixelsPerMm = 7.0, .mirrored = mirrored};
        FaceSequence faces(camera, 8);
        CVdMetaImage frame(static_cast<int32_t>(camera.width), static_cast<int32_t>(camera.height), false);
        frame.m_mirror = mirrored;
        std::vector<uint8_t> pixels(std::size_t{camera.width} * camera.height);
        EyeDistanceEstimator estimator;
        estimator.SetFrameScale(camera.pixelsPerMm, camera.referenceDistanceCm);
        for (int step = 0; step < 30; ++step)
        {
            const FaceTruth truth = faces.Next(pixels);
            ReportTrueEyes(frame, truth);
            estimator.EstimateDistances(frame);
            SCOPED_TRACE(testing::Message() << "mirrored " << mirrored << ", frame " << step);
            EXPECT_NEAR(frame.m_leftEye.distance, truth.eyes[0].distanceCm, 0.002 * truth.eyes[0].distanceCm);
            EXPECT_NEAR(frame.m_rightEye.distance, truth.eyes[1].distanceCm, 0.002 * truth.eyes[1].distanceCm);
        }
    }
}
} // namespace VDNB2::test
