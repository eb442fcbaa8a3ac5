#pragma once
// The public records as a C99 compiler lays them out, for comparison with the C++ layout.
#include <stddef.h>

// Each size or offset of the public records that callers rely on, with the value that the header documents.
// Both languages expand the same list, so that neither can check something the other leaves out.
#define NB_PUBLIC_LAYOUT(ENTRY)                                                                                        \
    ENTRY(sizeof(NBFrameRecord), 784)                                                                                  \
    ENTRY(sizeof(NBEyeRecord), 168)                                                                                    \
    ENTRY(sizeof(NBGazePointRecord), 152)                                                                              \
    ENTRY(sizeof(NBDeviceInfoRecord), 264)                                                                             \
    ENTRY(offsetof(NBFrameRecord, leftEye), 160)                                                                       \
    ENTRY(offsetof(NBFrameRecord, gaze), 496)                                                                          \
    ENTRY(offsetof(NBFrameRecord, deviceId), 660)                                                                      \
    ENTRY(offsetof(NBFrameRecord, intTagCount), 672)                                                                   \
    ENTRY(offsetof(NBFrameRecord, doubleTags), 696)                                                                    \
    ENTRY(offsetof(NBFrameRecord, pixelsPerMmX), 768)                                                                  \
    ENTRY(offsetof(NBEyeRecord, gazeY), 36)                                                                            \
    ENTRY(offsetof(NBDeviceInfoRecord, deviceName), 136)                                                               \
    ENTRY(sizeof(NBCalibrationTargetRecord), 12)                                                                       \
    ENTRY(offsetof(NBCalibrationTargetRecord, x), 4)                                                                   \
    ENTRY(offsetof(NBCalibrationTargetRecord, y), 8)                                                                   \
    ENTRY(sizeof(NBCalibrationScoreRecord), 12)                                                                        \
    ENTRY(offsetof(NBCalibrationScoreRecord, value2), 4)                                                               \
    ENTRY(offsetof(NBCalibrationScoreRecord, value3), 8)
#define NB_LAYOUT_MEASURED(measured, documented) measured,
#define NB_LAYOUT_DOCUMENTED(measured, documented) documented,

#ifdef __cplusplus
extern "C" {
#endif
enum
{
    kC99LayoutEntries = 18
};
/// The measured entries of NB_PUBLIC_LAYOUT in C99, in its order.
extern const size_t g_c99Layout[kC99LayoutEntries];
#ifdef __cplusplus
}
#endif
