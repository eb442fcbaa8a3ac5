// The Windows build's counterpart of the host's missing-library control: the program's own calls that load a
// library are pointed at a stand-in that refuses the TIFF library.
#include "camera/ProcThreadOutput.h"
#include "camera/PseudoCamera.h"
#include "support/ImportRedirect.h"
#include <cstring>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
using LoadLibraryExFn = void* (*)(const char* name, void* file, unsigned long flags);
LoadLibraryExFn g_originalLoad = nullptr;

void* RefuseTiffLibrary(const char* name, void* file, unsigned long flags)
{
    if (name != nullptr && std::strstr(name, "libtiff.dll") != nullptr)
        return nullptr;
    return g_originalLoad(name, file, flags);
}

TEST(Win32Camera, MissingTiffLibraryOpensTheCameraButItCannotStartOrGrab)
{
    test::ImportRedirect redirect(test::LoadedModule(nullptr), "kernel32.dll", "LoadLibraryExA",
                                  reinterpret_cast<void*>(&RefuseTiffLibrary));
    ASSERT_TRUE(redirect.IsActive());
    g_originalLoad = reinterpret_cast<LoadLibraryExFn>(redirect.Original());

    VDCamera_Pseudo camera("Pseudo Camera", "1PCSN", "", 0);
    EXPECT_FALSE(camera.Open());
    EXPECT_EQ(camera.GetState(), CameraState::Open);
    EXPECT_EQ(camera.TiffReader().LibraryPath(), ".\\libtiff.dll");
    EXPECT_FALSE(camera.Start());

    ProcThreadOutput frame(5000, 2600, true);
    CameraSettings s = camera.GetSettings();
    s.m_DevicePseudoFilePath = "eye.raw";
    camera.ApplySettings(s, frame);
    EXPECT_FALSE(camera.GrabFrame(frame));
}
} // namespace
} // namespace VDNB2
