// Ending the process while devices run: the program ends normally, without waiting for the devices.
#include "ApiTestSupport.h"
#include "support/ChildProcess.h"
#include <cstdlib>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
constexpr int kExitCode = 7;

NB_CHILD_MAIN(ExitWhileDevicesRun)
{
    const std::vector<NBDeviceId> ids = EnumerateFileDevices(2);
    if (ids.size() != 2)
        return 1;
    NBFrameRecord frame;
    for (NBDeviceId id : ids)
        if (UseImageFile(id, EyeImageFile(160, 120)) != NB_OK || NBDevice_Start(id) != NB_OK ||
            NBDevice_GetFrame(id, 5000, &frame) != NB_OK)
            return 2;
    std::exit(kExitCode);
}

TEST(ProcessExit, EndingTheProcessWhileDevicesRunNeitherCrashesNorHangs)
{
    EXPECT_EQ(RunChild("ExitWhileDevicesRun", {}, 60000), kExitCode);
}
} // namespace
} // namespace VDNB2::test
