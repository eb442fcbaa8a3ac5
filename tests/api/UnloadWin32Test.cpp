// Unloading the library: idle, it goes and can be loaded again; with devices running, the program goes on and
// ends normally. A copy of the DLL under another name is loaded, so that it is a module of its own that
// FreeLibrary really unloads.
#include "ApiTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ImportRedirect.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <optional>
#include <shlobj.h>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
constexpr DWORD kAfterUnloadMs = 3000;
constexpr uint32_t kChildTimeoutMs = 60000;

std::string FolderOf(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    const std::string text(path);
    return text.substr(0, text.find_last_of('\\') + 1);
}

/// A copy of Nimbra2.dll (with the libtiff.dll it loads) in a folder of its own, loaded as a separate module
/// whose known folders are this test's stand-ins.
class LibraryCopy
{
public:
    LibraryCopy()
    {
        Folders();
        const std::string origin = FolderOf(GetModuleHandleA("Nimbra2.dll"));
        if (CopyFileA((origin + "Nimbra2.dll").c_str(), m_folder.File("Nimbra2_copy.dll").c_str(), FALSE) &&
            CopyFileA((origin + "libtiff.dll").c_str(), m_folder.File("libtiff.dll").c_str(), FALSE))
            Load();
    }
    ~LibraryCopy() { Unload(); }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    bool Load()
    {
        m_module = LoadLibraryA(m_folder.File("Nimbra2_copy.dll").c_str());
        if (m_module == nullptr)
            return false;
        // The stand-in that this program's own import reaches now serves the copy too.
        m_folders.emplace(m_module, "shell32.dll", "SHGetFolderPathA", reinterpret_cast<void*>(&SHGetFolderPathA));
        return m_folders->IsActive();
    }
    bool Unload()
    {
        m_folders.reset();
        const bool freed = m_module != nullptr && FreeLibrary(m_module);
        m_module = nullptr;
        return freed;
    }
    bool IsLoaded() const { return m_module != nullptr && m_folders && m_folders->IsActive(); }

    template <class Function> Function Entry(const char* name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    /// Offers `count` file devices showing `image`, enumerates them and gives their ids; empty on failure.
    std::vector<NBDeviceId> PrepareFileDevices(int32_t count, const std::string& image) const
    {
        const auto create = Entry<NBErrorCode (*)(NBSettingsId, NBSettingsId*)>("NBSettings_Create");
        const auto setInt = Entry<NBErrorCode (*)(NBSettingsId, const char*, int32_t)>("NBSettings_SetValueInt");
        const auto setText =
            Entry<NBErrorCode (*)(NBSettingsId, const char*, const char*)>("NBSettings_SetValueString");
        const auto importSystem = Entry<NBErrorCode (*)(NBSettingsId)>("NBAPI_ImportSettings");
        const auto enumerate = Entry<NBErrorCode (*)(int32_t*, NBDeviceId*)>("NBDevice_Enumerate");
        const auto importDevice = Entry<NBErrorCode (*)(NBDeviceId, NBSettingsId)>("NBDevice_ImportSettings");
        NBSettingsId settings = 0;
        std::vector<NBDeviceId> ids(static_cast<std::size_t>(count));
        int32_t found = count;
        if (!create || !setInt || !setText || !importSystem || !enumerate || !importDevice ||
            create(0, &settings) != NB_OK || setInt(settings, "SystemPseudoDeviceCount", count) != NB_OK ||
            setText(settings, "DevicePseudoFilePath", image.c_str()) != NB_OK || importSystem(settings) != NB_OK ||
            enumerate(&found, ids.data()) != NB_OK || found != count)
            return {};
        for (NBDeviceId id : ids)
            if (importDevice(id, settings) != NB_OK)
                return {};
        return ids;
    }

private:
    TempFolder m_folder;
    HMODULE m_module = nullptr;
    std::optional<ImportRedirect> m_folders;
};

NB_CHILD_MAIN(UnloadWhileIdle)
{
    LibraryCopy library;
    if (!library.IsLoaded() || library.PrepareFileDevices(2, EyeImageFile(160, 120)).size() != 2)
        return 10;
    if (!library.Unload() || GetModuleHandleA("Nimbra2_copy.dll") != nullptr)
        return 11;
    if (!library.Load() || library.PrepareFileDevices(1, EyeImageFile(160, 120)).size() != 1)
        return 12;
    return library.Unload() ? 0 : 13;
}

NB_CHILD_MAIN(UnloadWhileDevicesRun)
{
    LibraryCopy library;
    if (!library.IsLoaded())
        return 10;
    const auto start = library.Entry<NBErrorCode (*)(NBDeviceId)>("NBDevice_Start");
    const auto getFrame = library.Entry<NBErrorCode (*)(NBDeviceId, int32_t, NBFrameRecord*)>("NBDevice_GetFrame");
    const std::vector<NBDeviceId> ids = library.PrepareFileDevices(2, EyeImageFile(160, 120));
    if (!start || !getFrame || ids.size() != 2)
        return 11;
    NBFrameRecord frame;
    for (NBDeviceId id : ids)
        if (start(id) != NB_OK || getFrame(id, 5000, &frame) != NB_OK)
            return 12;
    if (!library.Unload())
        return 13;
    // Threads of the library that wake after the unload must not run into code or objects that are gone.
    Sleep(kAfterUnloadMs);
    return 0;
}

TEST(LibraryUnload, AnIdleLibraryUnloadsAndLoadsAgain)
{
    EXPECT_EQ(RunChild("UnloadWhileIdle", {}, kChildTimeoutMs), 0);
}

TEST(LibraryUnload, UnloadingWhileDevicesRunNeitherCrashesNorHangs)
{
    EXPECT_EQ(RunChild("UnloadWhileDevicesRun", {}, kChildTimeoutMs), 0);
}
} // namespace
} // namespace VDNB2::test
