/*
 * A short tour of Nimbra2.dll with a file device: the library offers one device that replays an eye image,
 * the demo points it at the image named on the command line, starts it and prints the pupils, glints and
 * distances that the library finds in a few of its frames. The eye distance of the frame weighs each eye by
 * how often it was found over the last two seconds of frame time, so it appears once the device has run
 * that long.
 *
 * With --window the library also shows the device's display window: the picture, mirrored, with a mark on
 * each eye that it found, the frame rate and the grey value under the mouse in the title. Space pauses the
 * picture, the mouse wheel zooms about the mouse. The demo then runs for about ten seconds.
 *
 *     file_camera_demo [--window] <image.raw or image.tif>
 */
#include "nimbra2.h"
#include <stdio.h>
#include <string.h>
#include <windows.h>

enum
{
    kFrameCount = 64,
    kWindowFrameCount = 300, /* about ten seconds at the pace below */
    kWindowFramePauseMs = 33,
    kFirstFramesShown = 3,
    kFrameTimeoutMs = 2000
};

/* Prints a failed call and tells whether the call succeeded. */
static int Succeeded(NBErrorCode code, const char* call)
{
    if (code != NB_OK)
        fprintf(stderr, "%s failed with error %d\n", call, (int)code);
    return code == NB_OK;
}

static void PrintEye(const char* side, const NBEyeRecord* eye, float distance)
{
    if (!eye->found)
    {
        printf("  %s eye: not found\n", side);
        return;
    }
    printf("  %s eye: pupil (%.1f, %.1f), diameter %.1f, glints (%.1f, %.1f) and (%.1f, %.1f), distance %.1f cm\n",
           side, eye->pupilX, eye->pupilY, eye->pupilDiameter, eye->glint1X, eye->glint1Y, eye->glint2X, eye->glint2Y,
           distance);
}

/* Offers one file device, enumerates it and points it at the image, with its display window when asked; the
 * device's id, or 0. */
static NBDeviceId PrepareFileDevice(const char* imagePath, int showWindow)
{
    NBSettingsId system = 0;
    NBSettingsId device = 0;
    NBDeviceId id = 0;
    int32_t count = 1;
    NBDeviceInfoRecord info;

    if (!Succeeded(NBSettings_Create(0, &system), "NBSettings_Create") ||
        !Succeeded(NBSettings_SetValueInt(system, "SystemPseudoDeviceCount", 1), "NBSettings_SetValueInt") ||
        !Succeeded(NBAPI_ImportSettings(system), "NBAPI_ImportSettings") ||
        !Succeeded(NBDevice_Enumerate(&count, &id), "NBDevice_Enumerate"))
        return 0;
    if (count < 1)
    {
        fprintf(stderr, "no file device was offered\n");
        return 0;
    }
    if (!Succeeded(NBDevice_GetInfo(id, &info), "NBDevice_GetInfo"))
        return 0;
    printf("device %d: %s, serial number %s, sensor %u x %u\n", (int)id, info.deviceName, info.serialNumber,
           (unsigned)info.sensorWidth, (unsigned)info.sensorHeight);

    if (!Succeeded(NBSettings_Create(0, &device), "NBSettings_Create") ||
        !Succeeded(NBSettings_SetValueString(device, "DevicePseudoFilePath", imagePath), "NBSettings_SetValueString") ||
        !Succeeded(NBSettings_SetValueBool(device, "DeviceDisplayWindowEnabled", showWindow != 0),
                   "NBSettings_SetValueBool") ||
        !Succeeded(NBDevice_ImportSettings(id, device), "NBDevice_ImportSettings"))
        return 0;
    return id;
}

int main(int argc, char** argv)
{
    char version[64];
    NBDeviceId id;
    NBFrameRecord frame;
    int i;
    int ok = 1;
    int showWindow = argc == 3 && strcmp(argv[1], "--window") == 0;
    int frameCount = showWindow ? kWindowFrameCount : kFrameCount;

    if (argc != 2 && !showWindow)
    {
        fprintf(stderr, "usage: file_camera_demo [--window] <image.raw or image.tif>\n");
        return 2;
    }
    NBAPI_GetVersion((int32_t)sizeof(version), version);
    printf("Nimbra2 %s\n", version);

    id = PrepareFileDevice(argv[argc - 1], showWindow);
    if (id == 0 || !Succeeded(NBDevice_Start(id), "NBDevice_Start"))
        return 1;
    for (i = 0; i < frameCount && ok; ++i)
    {
        /* Each request makes the file device read and deliver its image once more. */
        ok = Succeeded(NBDevice_GetFrame(id, kFrameTimeoutMs, &frame), "NBDevice_GetFrame");
        if (!ok)
            break;
        if (showWindow)
            Sleep(kWindowFramePauseMs); /* the pace of a camera, so that the window shows a frame rate */
        if (i >= kFirstFramesShown && i != frameCount - 1)
            continue;
        printf("frame %u: %u x %u pixels at %.2f ms, first pixel %u\n", (unsigned)frame.frameNumber,
               (unsigned)frame.width, (unsigned)frame.height, frame.timeStamp, (unsigned)frame.pixels[0]);
        PrintEye("left", &frame.leftEye, frame.leftEyeDistance);
        PrintEye("right", &frame.rightEye, frame.rightEyeDistance);
        printf("  eye distance of the frame: %.1f cm\n", frame.frameDistance);
    }
    if (!Succeeded(NBDevice_Stop(id), "NBDevice_Stop"))
        ok = 0;
    return ok ? 0 : 1;
}
