// Behaviour that needs the host platform's controls: a library that is not installed and fake processes.
#include "HostPlatform.h"
#include "camera/ProcThreadOutput.h"
#include "camera/ProcessWatch.h"
#include "camera/PseudoCamera.h"
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
class HostControls : public testing::Test
{
protected:
    void TearDown() override { host::ResetControls(); }
};

TEST_F(HostControls, MissingTiffLibraryOpensTheCameraButItCannotStartOrGrab)
{
    host::SetModuleMissing("libtiff.dll", true);
    VDCamera_Pseudo camera("Pseudo Camera", "1PCSN", "", 0);
    EXPECT_FALSE(camera.Open());
    EXPECT_EQ(camera.GetState(), CameraState::Open);
    EXPECT_FALSE(camera.IsLibraryLoaded());
    EXPECT_EQ(camera.TiffReader().LibraryPath(), ".\\libtiff.dll");
    EXPECT_FALSE(camera.Start());
    EXPECT_EQ(camera.GetState(), CameraState::Open);

    ProcThreadOutput frame(5000, 2600, true);
    CameraSettings s = camera.GetSettings();
    s.m_DevicePseudoFilePath = "eye.tif";
    camera.ApplySettings(s, frame);
    EXPECT_FALSE(camera.GrabFrame(frame));
    EXPECT_FALSE(frame.m_geometryValid);
}

TEST_F(HostControls, WatchFindsAWatchedProcessByFileNameOrVersionBlockAndForgetsItWhenItEnds)
{
    host::SetOnlyFakeProcesses(true);
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Windows\\NOTEPAD.EXE");
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Tools\\renamed.exe", "Recorder.exe");
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Tools\\other.exe", "", "Other");
    ProcessWatch watch;
    ASSERT_TRUE(watch.StartThread());
    EXPECT_TRUE(watch.IsClear()); // nothing is watched yet

    // Adding a name asks for a scan at once, and the answer waits for it.
    ASSERT_TRUE(watch.AddWatchedName("notepad"));
    EXPECT_FALSE(watch.IsClear());

    host::ClearFakeProcesses();
    host::AddFakeProcess("\\Device\\HarddiskVolume1\\Tools\\renamed.exe", "Recorder.exe");
    ASSERT_TRUE(watch.AddWatchedName("recorder"));
    EXPECT_FALSE(watch.IsClear());

    host::ClearFakeProcesses();
    ASSERT_TRUE(watch.AddWatchedName("nothing"));
    EXPECT_TRUE(watch.IsClear());
    EXPECT_TRUE(watch.StopThread(10000));
    EXPECT_FALSE(watch.IsThreadRunning());
}
} // namespace
} // namespace VDNB2
