// Ending the process while devices run, with their windows open: the program ends normally and promptly,
// without waiting for the devices.
#include "ApiTestSupport.h"
#include "TrackerTestSupport.h"
#include "support/ChildProcess.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace VDNB2::test
{
namespace
{
constexpr int kExitCode = 7;
/// Ending the process waits for no device; the bound leaves room for a loaded machine.
constexpr auto kExitBound = std::chrono::seconds(5);

int64_t WallClockMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool TurnOn(NBDeviceId id, std::initializer_list<const char*> keys)
{
    const NBSettingsId settings = NewSettings();
    for (const char* key : keys)
        if (NBSettings_SetValueBool(settings, key, true) != NB_OK)
            return false;
    return NBDevice_ImportSettings(id, settings) == NB_OK;
}

/// Two file devices with their display windows and a tracker with its display window and gaze crosses run; then
/// the process exits, writing the moment it does so into the file that its argument names.
NB_CHILD_MAIN(ExitWhileDevicesRun)
{
    if (arguments.size() != 1)
        return 1;
    Folders();
    InstallSimUsbStandIns();
    std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    if (ids.size() != 2)
        return 2;
    for (NBDeviceId id : ids)
        if (UseImageFile(id, EyeImageFile(160, 120)) != NB_OK || !TurnOn(id, {"DeviceDisplayWindowEnabled"}))
            return 3;
    sim::SimTrackingSample sample;
    sample.left.found = true;
    sample.right.found = true;
    const PluggedTracker tracker = PlugTracker(sim::SimTransport::WinUsb, 4200, sample);
    if (tracker.id == 0 || !TurnOn(tracker.id, {"DeviceDisplayWindowEnabled", "DeviceDisplayGazePointWeighted",
                                                "DeviceDisplayGazePointLeft", "DeviceDisplayGazePointRight"}))
        return 4;
    ids.push_back(tracker.id);
    NBFrameRecord frame;
    for (NBDeviceId id : ids)
        if (NBDevice_Start(id) != NB_OK || NBDevice_GetFrame(id, 5000, &frame) != NB_OK)
            return 5;
    // A few more frames, so that the windows have opened and show pictures.
    for (int i = 0; i < 10; ++i)
        for (NBDeviceId id : ids)
            NBDevice_GetFrame(id, 1000, &frame);
    if (!WriteFileBytes(arguments[0], std::to_string(WallClockMicroseconds())))
        return 6;
    std::exit(kExitCode);
}

TEST(ProcessExit, EndingTheProcessWhileDevicesAndWindowsRunIsPrompt)
{
    const TempFolder folder;
    const std::string moment = folder.File("exit-moment");
    ChildProcess child("ExitWhileDevicesRun", {moment});
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(child.Wait(60000), kExitCode);
    const int64_t ended = WallClockMicroseconds();
    const std::string began = ReadFileBytes(moment).value_or("");
    ASSERT_FALSE(began.empty());
    const auto took = std::chrono::microseconds(ended - std::stoll(began));
    std::cout << "the process ended " << std::chrono::duration<double, std::milli>(took).count()
              << " ms after exit was called\n";
    EXPECT_LT(took, kExitBound);
}
} // namespace
} // namespace VDNB2::test
