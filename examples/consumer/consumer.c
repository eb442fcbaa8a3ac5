/*
 * The smallest application of Nimbra2.dll: prints the library's version and the devices it finds, with one file
 * device offered; given an eye image, it starts that file device on it and prints one of its frames.
 *
 *     consumer [image.raw or image.tif]
 */
#include <nimbra2.h>
#include <stdio.h>
#include <string.h>

enum
{
    kMaxDevices = 16,
    kFrameTimeoutMs = 2000
};

static int Succeeded(NBErrorCode code, const char* call)
{
    if (code != NB_OK)
        fprintf(stderr, "%s failed with error %d\n", call, (int)code);
    return code == NB_OK;
}

/* Lists the devices and gives the id of the first file device, or 0. */
static NBDeviceId ListDevices(void)
{
    NBSettingsId system = 0;
    NBDeviceId ids[kMaxDevices];
    NBDeviceId fileDevice = 0;
    NBDeviceInfoRecord info;
    int32_t count = kMaxDevices;
    int32_t i;

    if (!Succeeded(NBSettings_Create(0, &system), "NBSettings_Create") ||
        !Succeeded(NBSettings_SetValueInt(system, "SystemPseudoDeviceCount", 1), "NBSettings_SetValueInt") ||
        !Succeeded(NBAPI_ImportSettings(system), "NBAPI_ImportSettings") ||
        !Succeeded(NBDevice_Enumerate(&count, ids), "NBDevice_Enumerate"))
        return 0;
    printf("devices: %d\n", (int)count);
    for (i = 0; i < count; ++i)
    {
        if (!Succeeded(NBDevice_GetInfo(ids[i], &info), "NBDevice_GetInfo"))
            return 0;
        printf("device %d: %s, serial number %s\n", (int)ids[i], info.deviceName, info.serialNumber);
        if (fileDevice == 0 && strcmp(info.deviceName, "Pseudo Camera") == 0)
            fileDevice = ids[i];
    }
    return fileDevice;
}

/* Starts the file device on the image, prints one frame and stops the device. */
static int ShowOneFrame(NBDeviceId id, const char* imagePath)
{
    NBSettingsId device = 0;
    NBFrameRecord frame;
    int ok;

    if (!Succeeded(NBSettings_Create(0, &device), "NBSettings_Create") ||
        !Succeeded(NBSettings_SetValueString(device, "DevicePseudoFilePath", imagePath), "NBSettings_SetValueString") ||
        !Succeeded(NBDevice_ImportSettings(id, device), "NBDevice_ImportSettings") ||
        !Succeeded(NBDevice_Start(id), "NBDevice_Start"))
        return 0;
    ok = Succeeded(NBDevice_GetFrame(id, kFrameTimeoutMs, &frame), "NBDevice_GetFrame");
    if (ok)
        printf("frame %u: %u x %u pixels, eyes found: %d\n", (unsigned)frame.frameNumber, (unsigned)frame.width,
               (unsigned)frame.height, frame.leftEye.found + frame.rightEye.found);
    return Succeeded(NBDevice_Stop(id), "NBDevice_Stop") && ok;
}

int main(int argc, char** argv)
{
    char version[64];
    NBDeviceId fileDevice;

    if (argc > 2)
    {
        fprintf(stderr, "usage: consumer [image.raw or image.tif]\n");
        return 2;
    }
    NBAPI_GetVersion((int32_t)sizeof(version), version);
    printf("Nimbra2 %s\n", version);
    fileDevice = ListDevices();
    if (fileDevice == 0)
    {
        fprintf(stderr, "no file device was offered\n");
        return 1;
    }
    if (argc == 2 && !ShowOneFrame(fileDevice, argv[1]))
        return 1;
    return 0;
}
