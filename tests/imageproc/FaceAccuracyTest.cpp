// The pipeline over drifting synthetic faces whose truth is known: how often both eyes are found on the right
// sides, and how far pupils, glints and distances lie from the truth.
#include "support/faces/FacePipeline.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace VDNB2::test
{
namespace
{
/// The first frames may be spent on finding the eyes.
constexpr int kSettlingFrames = 3;

double Distance(double x, double y, FacePoint p)
{
    return std::hypot(x - p.x, y - p.y);
}

/// The block's pupil lies on the true eye's pupil.
bool FoundAt(const EyeResultData& block, const FaceEyeTruth& eye)
{
    // A block that is found but lies on the partner eye or on skin fails here, because the pupil
    // must be less than one true radius away: a pupil 30 px across accepts errors below 15 px.
    return block.found && Distance(block.pupilX, block.pupilY, eye.pupil) < eye.pupilDiameterPx / 2.0;
}

// Index 0 is the left eye and 1 the right, the same order as `FaceTruth::eyes`; the two must stay
// in step or each eye is scored against its partner.
const EyeResultData& Block(const CVdMetaImage& frame, int eye)
{
    return eye == 0 ? frame.m_leftEye : frame.m_rightEye;
}

bool BothOnTheirSides(const CVdMetaImage& frame, const FaceTruth& truth)
{
    return FoundAt(frame.m_leftEye, truth.eyes[0]) && FoundAt(frame.m_rightEye, truth.eyes[1]);
}

// Takes a copy because `nth_element` reorders its input. An even count gives the upper of the two
// middle values: of four values, the third smallest.
double Median(std::vector<double> values)
{
    if (values.empty())
    {
        // Infinity exceeds every upper limit, so a run that never finds an eye fails the error
        // checks instead of passing them with no data.
        return INFINITY;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Sums up the frames of all seeds. The found rate counts frames, while the error lists grow per
// found eye: one pupil, two glint and one distance entry, also when the partner eye is lost.
struct Accuracy
{
    int frames = 0;
    int bothFound = 0;
    std::vector<double> pupilErrors;    ///< px
    std::vector<double> glintErrors;    ///< px
    std::vector<double> distanceErrors; ///< fraction of the true distance; a missing estimate counts as 1

    /// Scores one frame; eyes count only when they are found on their own side.
    void Add(const CVdMetaImage& frame, const FaceTruth& truth)
    {
        ++frames;
        bothFound += BothOnTheirSides(frame, truth) ? 1 : 0;
        for (int eye = 0; eye < 2; ++eye)
        {
            const EyeResultData& block = Block(frame, eye);
            const FaceEyeTruth& t = truth.eyes[eye];
            if (!FoundAt(block, t))
            {
                continue;
            }
            pupilErrors.push_back(Distance(block.pupilX, block.pupilY, t.pupil));
            // The glints may come in either order.
            const double straight = Distance(block.glint1X, block.glint1Y, t.glints[0]) +
                                    Distance(block.glint2X, block.glint2Y, t.glints[1]);
            const double crossed = Distance(block.glint1X, block.glint1Y, t.glints[1]) +
                                   Distance(block.glint2X, block.glint2Y, t.glints[0]);
            // The order is chosen for the pair as a whole, so both reported glints cannot be
            // matched to the same true one.
            const bool swap = crossed < straight;
            glintErrors.push_back(Distance(block.glint1X, block.glint1Y, t.glints[swap ? 1 : 0]));
            glintErrors.push_back(Distance(block.glint2X, block.glint2Y, t.glints[swap ? 0 : 1]));
            // An exact 0.0 is read as "no estimate". Otherwise the error is relative: 61.2 cm for
            // a true 60 cm gives 0.02. Counting a missing value as 1 keeps it in the median
            // instead of hiding it.
            distanceErrors.push_back(block.distance == 0.0 ? 1.0
                                                           : std::abs(block.distance - t.distanceCm) / t.distanceCm);
        }
    }
    double FoundRate() const { return frames == 0 ? 0.0 : static_cast<double>(bothFound) / frames; }
};

// The image grows with the scale to keep a similar field of view: 1280 px at 7 px/mm spans about
// 183 mm, 2048 px at 12 px/mm about 171 mm.
FaceCamera CameraAt(double pixelsPerMm)
{
    // Wide enough that the face's edges stay inside the image.
    return pixelsPerMm > 10.0 ? FaceCamera{.width = 2048, .height = 1152, .pixelsPerMm = pixelsPerMm}
                              : FaceCamera{.width = 1280, .height = 720, .pixelsPerMm = pixelsPerMm};
}

// `foundRate` is a lower bound; the other three are upper bounds on medians.
struct Expectation
{
    double foundRate;
    double pupilPx;
    double glintPx;
    double distanceFraction;
};

Expectation ExpectedFor(int32_t version)
{
    // With 111 scored frames (3 seeds of 40 - 3), 0.95 allows 5 frames without both eyes and 0.90
    // allows 11.
    return version == 0 ? Expectation{0.95, 0.2, 0.1, 0.01} : Expectation{0.90, 1.0, 1.0, 0.03};
}

struct AccuracyCase
{
    int32_t version;
    double pixelsPerMm;
};

class FaceAccuracy : public testing::TestWithParam<AccuracyCase>
{
};

TEST_P(FaceAccuracy, ReachesTheMethodsAccuracyOnDriftingFaces)
{
    constexpr std::array<uint64_t, 3> kSeeds{11, 23, 37};
    constexpr int kFrames = 40;
    const AccuracyCase c = GetParam();
    const FaceCamera camera = CameraAt(c.pixelsPerMm);
    Accuracy accuracy;
    for (const uint64_t seed : kSeeds)
    {
        // Pipeline and faces are new for each seed, so every seed has to find the eyes afresh and
        // gets its own settling frames.
        FacePipeline run(FaceSettings(c.version), camera.width, camera.height);
        FaceSequence faces(camera, seed);
        for (int frame = 0; frame < kFrames; ++frame)
        {
            const FaceTruth truth = run.Step(faces);
            if (frame >= kSettlingFrames)
            {
                accuracy.Add(run.Frame(), truth);
            }
        }
    }
    const Expectation expected = ExpectedFor(c.version);
    const double pupil = Median(accuracy.pupilErrors);
    const double glint = Median(accuracy.glintErrors);
    const double distance = Median(accuracy.distanceErrors);
    std::printf("version %d at %.0f px/mm: both found %.1f %%, median pupil %.3f px, glint %.3f px, distance %.2f %%\n",
                c.version, c.pixelsPerMm, 100.0 * accuracy.FoundRate(), pupil, glint, 100.0 * distance);
    EXPECT_GE(accuracy.FoundRate(), expected.foundRate);
    EXPECT_LE(pupil, expected.pupilPx);
    EXPECT_LE(glint, expected.glintPx);
    EXPECT_LE(distance, expected.distanceFraction);
}

INSTANTIATE_TEST_SUITE_P(Versions, FaceAccuracy,
                         testing::Values(AccuracyCase{0, 7.0}, AccuracyCase{0, 12.0}, AccuracyCase{1, 7.0},
                                         AccuracyCase{1, 12.0}, AccuracyCase{2, 7.0}, AccuracyCase{2, 12.0}),
                         [](const testing::TestParamInfo<AccuracyCase>& param)
                         {
                             // Test names must be unique, and the cast drops the fraction: 7.0 and
                             // 7.5 px/mm would both become "At7PxPerMm".
                             return "Version" + std::to_string(param.param.version) + "At" +
                                    std::to_string(static_cast<int>(param.param.pixelsPerMm)) + "PxPerMm";
                         });

class FaceEvents : public testing::TestWithParam<int32_t>
{
protected:
    FaceEvents() : m_run(FaceSettings(GetParam()), kLargeWidth, kLargeHeight), m_faces(m_camera, 5, GlintPlace::InPupil)
    {
    }

    /// Runs frames until both eyes are found on their sides; false when that takes more than `limit`.
    bool RunUntilBothFound(int limit)
    {
        for (int frame = 0; frame < limit; ++frame)
        {
            if (BothOnTheirSides(m_run.Frame(), m_run.Step(m_faces)))
            {
                return true;
            }
        }
        return false;
    }

    static constexpr uint32_t kLargeWidth = 1600;
    static constexpr uint32_t kLargeHeight = 900;
    // Must stay declared before `m_faces`, whose constructor reads it; members are initialised in
    // declaration order.
    FaceCamera m_camera{.width = 1280, .height = 720, .pixelsPerMm = 7.0};
    FacePipeline m_run;
    FaceSequence m_faces;
};

TEST_P(FaceEvents, ABlinkLosesBothEyesAndFindsThemAgain)
{
    // Without eyes found first, the "not found" checks below would pass without testing a blink.
    ASSERT_TRUE(RunUntilBothFound(10));
    m_faces.Pose().open = {false, false};
    for (int frame = 0; frame < 4; ++frame)
    {
        m_run.Step(m_faces);
        // Checked from the first closed frame on: a pipeline that carried the last position over
        // the blink would fail.
        EXPECT_FALSE(m_run.Frame().m_leftEye.found) << "closed frame " << frame;
        EXPECT_FALSE(m_run.Frame().m_rightEye.found) << "closed frame " << frame;
    }
    m_faces.Pose().open = {true, true};
    EXPECT_TRUE(RunUntilBothFound(10));
}

TEST_P(FaceEvents, AnEyeThatLeavesTheImageLeavesItsPartnerTrackedOnItsSide)
{
    ASSERT_TRUE(RunUntilBothFound(10));
    // The head slides to the left until the right eye, at the smaller x, is out of the picture.
    m_faces.SetDrift(false);
    const double stepCm = 0.15;
    int frames = 0;
    FaceTruth truth = m_run.Step(m_faces);
    // The limit is 56 px beyond the left edge (7 px/mm times 8 mm). `frames` rises only while the
    // position test holds, so when the position ends the loop it equals the moves made.
    while (truth.eyes[1].pupil.x > -m_camera.pixelsPerMm * 8.0 && frames++ < 100)
    {
        m_faces.Pose().headCm[0] -= stepCm;
        truth = m_run.Step(m_faces);
    }
    for (int frame = 0; frame < 8; ++frame)
    {
        truth = m_run.Step(m_faces);
        // Together the two checks also catch the remaining eye being reported under the other
        // side.
        EXPECT_TRUE(FoundAt(m_run.Frame().m_leftEye, truth.eyes[0])) << "frame " << frame;
        EXPECT_FALSE(m_run.Frame().m_rightEye.found) << "frame " << frame;
    }
    // Takes back as many steps as were made, which returns the head to where it started.
    while (frames-- > 0)
    {
        m_faces.Pose().headCm[0] += stepCm;
        m_run.Step(m_faces);
    }
    EXPECT_TRUE(RunUntilBothFound(10));
}

TEST_P(FaceEvents, ANewImageSizeStartsANewRunThatFindsBothEyes)
{
    ASSERT_TRUE(RunUntilBothFound(10));
    // One size larger than the starting 1280 x 720, then one smaller. The `u` suffixes give both
    // pairs the same type, which the braced list needs.
    for (const auto& [width, height] : {std::pair{kLargeWidth, kLargeHeight}, std::pair{1024u, 640u}})
    {
        m_faces.Camera().width = width;
        m_faces.Camera().height = height;
        EXPECT_TRUE(RunUntilBothFound(8)) << width << " x " << height;
        // Finding the eyes alone would not show a restart; the recorded width does.
        EXPECT_EQ(m_run.Pipeline().m_resetWidth, static_cast<int32_t>(width));
    }
}

TEST_P(FaceEvents, AMirroredImageKeepsTheSidesAndTheDistance)
{
    // Set before the first step, so the whole run sees mirrored images.
    m_faces.Camera().mirrored = true;
    ASSERT_TRUE(RunUntilBothFound(10));
    // `RunUntilBothFound` keeps its truth to itself, so one more step supplies a frame and the
    // truth belonging to it.
    const FaceTruth truth = m_run.Step(m_faces);
    ASSERT_TRUE(BothOnTheirSides(m_run.Frame(), truth));
    // The user's left eye lies at the smaller x of a mirrored image.
    EXPECT_LT(m_run.Frame().m_leftEye.pupilX, m_run.Frame().m_rightEye.pupilX);
    // The same fractions as in `ExpectedFor`, but here they bind a single frame rather than a
    // median: at 60 cm, 0.6 cm or 1.8 cm.
    const double tolerance = GetParam() == 0 ? 0.01 : 0.03;
    EXPECT_NEAR(m_run.Frame().m_leftEye.distance, truth.eyes[0].distanceCm, tolerance * truth.eyes[0].distanceCm);
    EXPECT_NEAR(m_run.Frame().m_rightEye.distance, truth.eyes[1].distanceCm, tolerance * truth.eyes[1].distanceCm);
}

INSTANTIATE_TEST_SUITE_P(Versions, FaceEvents, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int32_t>& param)
                         { return "Version" + std::to_string(param.param); });
} // namespace
} // namespace VDNB2::test
