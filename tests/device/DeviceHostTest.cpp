// Device behaviour that needs the host platform's controls: a missing library, running programs.
#include "DeviceFixture.h"

#include "HostPlatform.h"
#include "camera/ProcessWatch.h"
#include "device/DeviceCalls.h"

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
};

TEST_F(DeviceHostTest, StartFailsCleanlyWithoutTheTiffLibrary)
{
    EnumerateFileDevices(1);
    host::SetModuleMissing("libtiff.dll", true);
    // A report left over from an earlier run must not pass for this one.
    Api().Registry().FindThreadModel(1)->StartedEvent().Set();
    EXPECT_EQ(StartDeviceOrGroup(Api(), 1), NB_ERROR_FAILED);
    EXPECT_FALSE(Api().Registry().FindThreadModel(1)->HasThread());
    EXPECT_FALSE(Api().IsWatchThreadRunning());
    host::SetModuleMissing("libtiff.dll", false);
    EXPECT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
}

TEST_F(DeviceHostTest, WatchedProgramWithholdsFramesUntilItEnds)
{
    host::SetOnlyFakeProcesses(true);
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Tools\\Blocker.EXE");
    EnumerateFileDevices(1);
    SetImagePath(1, m_image);
    ASSERT_TRUE(Api().Watch().AddWatchedName("blocker"));
    ASSERT_EQ(StartDeviceOrGroup(Api(), 1), NB_OK);
    ASSERT_TRUE(Api().IsWatchThreadRunning());
    NBFrameRecord frame;
    // The rescan that adding the name asked for is awaited before the answer.
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 100, &frame), NB_ERROR_WATCHED_PROCESS);
    host::ClearFakeProcesses();
    ASSERT_TRUE(Api().Watch().AddWatchedName("blocker"));
    EXPECT_EQ(GetDeviceFrame(Api(), 1, 2000, &frame), NB_OK);
}
} // namespace
} // namespace VDNB2::test
