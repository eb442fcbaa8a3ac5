/* Compiled as strict C99 with all warnings as errors: the public header must stand that. */
#include "HeaderLayoutC99.h"
#include "nimbra2.h"

const size_t g_c99Layout[kC99LayoutEntries] = {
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
