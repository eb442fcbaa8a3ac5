/*
 * A short tour of Nimbra2.dll with a USB eye tracker: the demo finds the first tracker, starts it, runs a
 * calibration over the tracker's own targets, keeps the result in "demo.cal", and then prints the gaze points
 * of a few seconds of frames. Without a tracker it says so and ends.
 *
 *     tracker_demo
 */
#include "nimbra2.h"
#include <stdio.h>

enum
{
    kMaxDevices = 16,
    kMaxTargets = 64,
    kTargetDurationMs = 1500,
    kGazeFrameCount = 120,
    kFramesBetweenLines = 10,
    kFrameTimeoutMs = 1000
};

/* Prints a failed call and tells whether the call succeeded. */
static int Succeeded(NBErrorCode code, const char* call)
{
    if (code != NB_OK)
        fprintf(stderr, "%s failed with error %d\n", call, (int)code);
    return code == NB_OK;
}

/* The first device that enumeration offers, or 0 when there is none. No file devices are offered unless the
 * system settings ask for them, so every device here is a tracker. */
static NBDeviceId FindTracker(void)
{
    NBDeviceId ids[kMaxDevices];
    NBDeviceInfoRecord info;
    int32_t count = kMaxDevices;
    NBErrorCode code = NBDevice_Enumerate(&count, ids);

    if (code != NB_OK && code != NB_ERROR_BUFFER_TOO_SMALL)
    {
        Succeeded(code, "NBDevice_Enumerate");
        return 0;
    }
    if (count < 1)
        return 0;
    if (!Succeeded(NBDevice_GetInfo(ids[0], &info), "NBDevice_GetInfo"))
        return 0;
    printf("tracker %d: %s, serial number %s, sensor %u x %u\n", (int)ids[0], info.deviceName, info.serialNumber,
           (unsigned)info.sensorWidth, (unsigned)info.sensorHeight);
    return ids[0];
}

/* Runs one calibration on the streaming tracker and applies it; true when the tracker took the result. */
static int Calibrate(NBDeviceId tracker)
{
    NBCalibrationId calibration = 0;
    NBCalibrationTargetRecord targets[kMaxTargets];
    int32_t count = kMaxTargets;
    int32_t i;

    if (!Succeeded(NBCalibration_Create(0, &calibration), "NBCalibration_Create") ||
        !Succeeded(NBCalibration_Initialize(tracker, calibration, 0), "NBCalibration_Initialize"))
        return 0;
    if (!Succeeded(NBCalibration_GetTargets(calibration, &count, targets), "NBCalibration_GetTargets"))
    {
        NBCalibration_Cancel(calibration);
        return 0;
    }
    for (i = 0; i < count; ++i)
    {
        /* An application shows the target on the screen here and lets the person look at it. */
        printf("target %d at (%.1f, %.1f)\n", (int)targets[i].targetId, targets[i].x, targets[i].y);
        if (!Succeeded(NBCalibration_Calibrate(calibration, targets[i].targetId, kTargetDurationMs, true),
                       "NBCalibration_Calibrate"))
        {
            NBCalibration_Cancel(calibration);
            return 0;
        }
    }
    if (!Succeeded(NBCalibration_Finalize(calibration), "NBCalibration_Finalize") ||
        !Succeeded(NBCalibration_Save("demo.cal", calibration), "NBCalibration_Save") ||
        !Succeeded(NBDevice_ApplyCalibration(tracker, calibration), "NBDevice_ApplyCalibration"))
        return 0;
    printf("calibrated over %d targets; saved as demo.cal\n", (int)count);
    return 1;
}

/* Prints the weighted gaze point of every tenth frame. */
static int FollowGaze(NBDeviceId tracker)
{
    NBFrameRecord frame;
    int i;

    for (i = 0; i < kGazeFrameCount; ++i)
    {
        if (!Succeeded(NBDevice_GetFrame(tracker, kFrameTimeoutMs, &frame), "NBDevice_GetFrame"))
            return 0;
        if (i % kFramesBetweenLines != 0)
            continue;
        if (frame.gaze.valid)
            printf("frame %u: gaze at (%.1f %%, %.1f %%) of the screen\n", (unsigned)frame.frameNumber, frame.gaze.x,
                   frame.gaze.y);
        else
            printf("frame %u: no gaze point\n", (unsigned)frame.frameNumber);
    }
    return 1;
}

int main(void)
{
    char version[64];
    NBDeviceId tracker;
    int ok;

    NBAPI_GetVersion((int32_t)sizeof(version), version);
    printf("Nimbra2 %s\n", version);

    tracker = FindTracker();
    if (tracker == 0)
    {
        printf("No eye tracker is attached.\n");
        return 0;
    }
    if (!Succeeded(NBDevice_Start(tracker), "NBDevice_Start"))
        return 1;
    ok = Calibrate(tracker) && FollowGaze(tracker);
    if (!Succeeded(NBDevice_Stop(tracker), "NBDevice_Stop"))
        ok = 0;
    return ok ? 0 : 1;
}
