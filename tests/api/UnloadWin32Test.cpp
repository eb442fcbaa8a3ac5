// Unloading the library while its devices run: the program goes on and ends normally. A copy of the DLL under
// another name is loaded, so that it is a module of its own that FreeLibrary really unloads.
#include "ApiTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ImportRedirect.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
constexpr DWORD kAfterUnloadMs = 3000;

std::string FolderOf(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    std::string text(path);
    return text.substr(0, text.find_last_of('\\') + 1);
}

template <class Function> Function Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

NB_CHILD_MAIN(UnloadWhileDevicesRun)
{
    Folders();
    // The stand-in that this program's own import now reaches serves the copy too.
    void* folderStandIn = reinterpret_cast<void*>(&SHGetFolderPathA);

    TempFolder copyFolder;
    const std::string origin = FolderOf(GetModuleHandleA("Nimbra2.dll"));
    const std::string copy = copyFolder.File("Nimbra2_unload.dll");
    if (!CopyFileA((origin + "Nimbra2.dll").c_str(), copy.c_str(), FALSE) ||
        !CopyFileA((origin + "libtiff.dll").c_str(), copyFolder.File("libtiff.dll").c_str(), FALSE))
        return 10;
    HMODULE library = LoadLibraryA(copy.c_str());
    if (library == nullptr)
        return 11;
    int result = 0;
    {
        ImportRedirect folders(library, "shell32.dll", "SHGetFolderPathA", folderStandIn);
        const auto create = Entry<NBErrorCode (*)(NBSettingsId, NBSettingsId*)>(library, "NBSettings_Create");
        const auto setInt =
            Entry<NBErrorCode (*)(NBSettingsId, const char*, int32_t)>(library, "NBSettings_SetValueInt");
        const auto setText =
            Entry<NBErrorCode (*)(NBSettingsId, const char*, const char*)>(library, "NBSettings_SetValueString");
        const auto importSystem = Entry<NBErrorCode (*)(NBSettingsId)>(library, "NBAPI_ImportSettings");
        const auto enumerate = Entry<NBErrorCode (*)(int32_t*, NBDeviceId*)>(library, "NBDevice_Enumerate");
        const auto importDevice = Entry<NBErrorCode (*)(NBDeviceId, NBSettingsId)>(library, "NBDevice_ImportSettings");
        const auto start = Entry<NBErrorCode (*)(NBDeviceId)>(library, "NBDevice_Start");
        const auto getFrame = Entry<NBErrorCode (*)(NBDeviceId, int32_t, NBFrameRecord*)>(library, "NBDevice_GetFrame");
        if (!folders.IsActive() || !create || !setInt || !setText || !importSystem || !enumerate || !importDevice ||
            !start || !getFrame)
            return 12;

        NBSettingsId settings = 0;
        NBDeviceId ids[2] = {};
        int32_t count = 2;
        NBFrameRecord frame;
        const std::string image = EyeImageFile(160, 120);
        if (create(0, &settings) != NB_OK || setInt(settings, "SystemPseudoDeviceCount", 2) != NB_OK ||
            setText(settings, "DevicePseudoFilePath", image.c_str()) != NB_OK || importSystem(settings) != NB_OK ||
            enumerate(&count, ids) != NB_OK || count != 2)
            result = 13;
        for (int i = 0; i < count && result == 0; ++i)
            if (importDevice(ids[i], settings) != NB_OK || start(ids[i]) != NB_OK ||
                getFrame(ids[i], 5000, &frame) != NB_OK)
                result = 14;
    }
    if (!FreeLibrary(library))
        return 15;
    // Threads of the library that wake after the unload must not run into code that is gone.
    Sleep(kAfterUnloadMs);
    return result;
}

TEST(LibraryUnload, UnloadingWhileDevicesRunNeitherCrashesNorHangs)
{
    EXPECT_EQ(RunChild("UnloadWhileDevicesRun", {}, 60000), 0);
}
} // namespace
} // namespace VDNB2::test
