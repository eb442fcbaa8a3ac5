// The public records lie the same in C99 and in C++, as the documented offsets say.
#include "HeaderLayoutC99.h"
#include "nimbra2.h"
#include <gtest/gtest.h>

namespace
{
TEST(PublicHeader, RecordsHaveTheDocumentedLayoutInCAndCpp)
{
    const size_t cpp[kC99LayoutEntries] = {
        sizeof(NBFrameRecord),
        sizeof(NBEyeRecord),
        sizeof(NBGazePointRecord),
        sizeof(NBDeviceInfoRecord),
        offsetof(NBFrameRecord, leftEye),
        offsetof(NBFrameRecord, gaze),
        offsetof(NBFrameRecord, deviceId),
        offsetof(NBFrameRecord, intTagCount),
        offsetof(NBFrameRecord, doubleTags),
        offsetof(NBFrameRecord, pixelsPerMmX),
        offsetof(NBEyeRecord, gazeY),
        offsetof(NBDeviceInfoRecord, deviceName),
        sizeof(NBCalibrationTargetRecord),
        offsetof(NBCalibrationTargetRecord, x),
        offsetof(NBCalibrationTargetRecord, y),
        sizeof(NBCalibrationScoreRecord),
        offsetof(NBCalibrationScoreRecord, value2),
        offsetof(NBCalibrationScoreRecord, value3),
    };
    const size_t documented[kC99LayoutEntries] = {784, 168, 152, 264, 160, 496, 660, 672, 696,
                                                  768, 36,  136, 12,  4,   8,   12,  4,   8};
    for (int i = 0; i < kC99LayoutEntries; ++i)
    {
        EXPECT_EQ(g_c99Layout[i], documented[i]) << "entry " << i;
        EXPECT_EQ(cpp[i], documented[i]) << "entry " << i;
    }
}

TEST(PublicHeader, GetVersionReportsTheProductVersionAndAlwaysSucceeds)
{
    char version[64] = {};
    ASSERT_EQ(NBAPI_GetVersion(sizeof(version), version), NB_OK);
    EXPECT_STREQ(version, NB_EXPECTED_VERSION);

    char shortBuffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(NBAPI_GetVersion(sizeof(shortBuffer), shortBuffer), NB_OK);
    EXPECT_STREQ(shortBuffer, std::string(NB_EXPECTED_VERSION).substr(0, 3).c_str());
    EXPECT_EQ(NBAPI_GetVersion(0, shortBuffer), NB_OK);
    EXPECT_EQ(NBAPI_GetVersion(-5, shortBuffer), NB_OK);
    EXPECT_EQ(NBAPI_GetVersion(64, nullptr), NB_OK);
}
} // namespace
