// Device behaviour that needs the host platform's control of the running programs.
#include "DeviceFixture.h"

#include "HostPlatform.h"
#include "camera/ProcessWatch.h"
#include "device/DeviceCalls.h"

#include <chrono>

namespace VDNB2::test
{
namespace
{
class DeviceHostTest : public DeviceFixture
{
protected:
    void TearDown() override
    {
        DeviceFixture::TearDown();
        host::ResetControls();
    }

    /// Asks device 1 for frames until the answer is `code`, for at most ten seconds.
    bool FrameAnswerBecomes(NBErrorCode code)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        NBFrameRecord frame;
        while (std::chrono::steady_clock::now() < deadline)
            if (GetDeviceFrame(Api(), 1, 100, &frame) == code)
                return true;
        return false;
    }
};

TEST_F(DeviceHostTest, WatchedProgramWithholdsFramesUntilItEnds)
{
    host::SetOnlyFakeProcesses(true);
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Tools\\Blocker.EXE");
    EnumerateFileDevices(1);
    SetImagePath(1, m_image);
    ASSERT_TRUE(Api().Watch().AddWatchedName("blocker"));
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    ASSERT_TRUE(Api().IsWatchThreadRunning());
    // Frames are withheld once a scan has found the program, and handed out again once one no longer does.
    EXPECT_TRUE(FrameAnswerBecomes(NB_ERROR_WATCHED_PROCESS));
    host::ClearFakeProcesses();
    EXPECT_TRUE(FrameAnswerBecomes(NB_OK));
}

} // namespace
} // namespace VDNB2::test
