// The synthetic faces and the eye-distance estimator agree: glints drawn for a known distance give that
// distance back when they are read exactly, so that a distance error in the pipeline's accuracy comes from
// finding the glints, not from the faces.
#include "camera/MetaImage.h"
#include "imageproc/EyeDistanceEstimator.h"
#include "support/faces/InfraredFace.h"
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
            for (int eye = 0; eye < 2; ++eye)
            {
                // The detector reports the glints from left to right in the image.
                EyeResultData& block = eye == 0 ? frame.m_leftEye : frame.m_rightEye;
                const auto& g = truth.eyes[eye].glints;
                const bool firstIsLeft = g[0].x < g[1].x;
                block.pupilX = truth.eyes[eye].pupil.x;
                block.glint1X = firstIsLeft ? g[0].x : g[1].x;
                block.glint1Y = firstIsLeft ? g[0].y : g[1].y;
                block.glint2X = firstIsLeft ? g[1].x : g[0].x;
                block.glint2Y = firstIsLeft ? g[1].y : g[0].y;
            }
            estimator.EstimateDistances(frame);
            SCOPED_TRACE(testing::Message() << "mirrored " << mirrored << ", frame " << step);
            EXPECT_NEAR(frame.m_leftEye.distance, truth.eyes[0].distanceCm, 0.002 * truth.eyes[0].distanceCm);
            EXPECT_NEAR(frame.m_rightEye.distance, truth.eyes[1].distanceCm, 0.002 * truth.eyes[1].distanceCm);
        }
    }
}
} // namespace VDNB2::test
