// Unloading the library: idle, it goes and can be loaded again; with devices and their windows running, the
// unload returns promptly and the program goes on and ends normally. A copy of the DLL under another name is
// loaded, so that it is a module of its own that FreeLibrary really unloads.
#include "ApiTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ImportRedirect.h"
#include "support/SimUsbStandIns.h"
#include "support/TempFolder.h"
#include "support/Waits.h"
#include "support/sim/SimulatedTracker.h"
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <shlobj.h>
#include <sstream>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
constexpr DWORD kAfterUnloadMs = 3000;
constexpr uint32_t kChildTimeoutMs = 60000;
/// An unload, and the end of the process after it, wait for no device; the bound leaves room for a loaded machine.
constexpr auto kPromptBound = std::chrono::seconds(5);

int64_t WallClockMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// The top-level windows of this process.
int CountOwnWindows()
{
    int count = 0;
    EnumWindows(
        [](HWND window, LPARAM counter) -> BOOL
        {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId())
                ++*reinterpret_cast<int*>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

/// A WinUSB tracker on the simulated bus with this serial number in its device path.
sim::PluggedSimTracker PlugWinUsbTracker(const char* serial)
{
    sim::SimTrackerOptions options;
    options.transport = sim::SimTransport::WinUsb;
    options.serial = serial;
    return sim::PlugSimulatedTracker(sim::SimUsbBus::Instance(), options);
}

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
    void* Module() const { return m_module; }

    template <class Function> Function Entry(const char* name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    /// Turns the boolean device settings on for a device.
    bool TurnOn(NBDeviceId id, std::initializer_list<const char*> keys) const
    {
        const auto create = Entry<NBErrorCode (*)(NBSettingsId, NBSettingsId*)>("NBSettings_Create");
        const auto setBool = Entry<NBErrorCode (*)(NBSettingsId, const char*, bool)>("NBSettings_SetValueBool");
        const auto importDevice = Entry<NBErrorCode (*)(NBDeviceId, NBSettingsId)>("NBDevice_ImportSettings");
        NBSettingsId settings = 0;
        if (!create || !setBool || !importDevice || create(0, &settings) != NB_OK)
            return false;
        for (const char* key : keys)
            if (setBool(settings, key, true) != NB_OK)
                return false;
        return importDevice(id, settings) == NB_OK;
    }

    /// Enumerates and gives the id of the device with the serial number; 0 when there is none.
    NBDeviceId FindDevice(const std::string& serial) const
    {
        const auto enumerate = Entry<NBErrorCode (*)(int32_t*, NBDeviceId*)>("NBDevice_Enumerate");
        const auto getInfo = Entry<NBErrorCode (*)(NBDeviceId, NBDeviceInfoRecord*)>("NBDevice_GetInfo");
        std::vector<NBDeviceId> ids(64);
        int32_t count = static_cast<int32_t>(ids.size());
        if (!enumerate || !getInfo || enumerate(&count, ids.data()) != NB_OK)
            return 0;
        for (int32_t i = 0; i < count; ++i)
        {
            NBDeviceInfoRecord info{};
            if (getInfo(ids[static_cast<std::size_t>(i)], &info) == NB_OK && serial == info.serialNumber)
                return ids[static_cast<std::size_t>(i)];
        }
        return 0;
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

/// Two file devices with their display windows and a tracker with its display window, gaze crosses and wake
/// window run when the library is unloaded. Writes how long the unload took, in microseconds, and the moment the
/// program then ends into the file that its argument names.
NB_CHILD_MAIN(UnloadWhileDevicesRun)
{
    if (arguments.size() != 1)
        return 1;
    LibraryCopy library;
    if (!library.IsLoaded())
        return 10;
    InstallSimUsbStandInsIn(library.Module());

    const auto start = library.Entry<NBErrorCode (*)(NBDeviceId)>("NBDevice_Start");
    const auto getFrame = library.Entry<NBErrorCode (*)(NBDeviceId, int32_t, NBFrameRecord*)>("NBDevice_GetFrame");
    std::vector<NBDeviceId> ids = library.PrepareFileDevices(2, EyeImageFile(160, 120));
    if (!start || !getFrame || ids.size() != 2)
        return 11;
    for (NBDeviceId id : ids)
        if (!library.TurnOn(id, {"DeviceDisplayWindowEnabled"}))
            return 12;
    const sim::PluggedSimTracker tracker = PlugWinUsbTracker("simtrk4300");
    sim::SimTrackingSample sample;
    sample.left.found = true;
    sample.right.found = true;
    tracker.tracker->SetTrackingSample(sample);
    const NBDeviceId trackerId = library.FindDevice("SIMTRK4300");
    if (trackerId == 0 || !library.TurnOn(trackerId, {"DeviceDisplayWindowEnabled", "DeviceDisplayGazePointWeighted",
                                                      "DeviceDisplayGazePointLeft", "DeviceDisplayGazePointRight"}))
        return 13;
    ids.push_back(trackerId);
    NBFrameRecord frame;
    for (NBDeviceId id : ids)
        if (start(id) != NB_OK || getFrame(id, 5000, &frame) != NB_OK)
            return 14;
    // Three display windows, three crosses and the wake window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CountOwnWindows() < 7)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return 15;
        for (NBDeviceId id : ids)
            getFrame(id, 100, &frame);
    }

    const auto before = std::chrono::steady_clock::now();
    if (!library.Unload())
        return 16;
    const auto unload =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    // Threads of the library that wake after the unload must not run into code or objects that are gone.
    Sleep(kAfterUnloadMs);
    std::ostringstream figures;
    figures << unload.count() << " " << WallClockMicroseconds();
    return WriteFileBytes(arguments[0], figures.str()) ? 0 : 17;
}

/// A tracker that an enumeration opened, and nothing started: the unload must neither wait for the tracker's
/// transport threads (which cannot end while the unload holds the loader lock) nor take the code from under
/// them. Writes how long the unload took, in microseconds, into the file that its argument names.
NB_CHILD_MAIN(UnloadAfterATrackerWasEnumerated)
{
    if (arguments.size() != 1)
        return 1;
    LibraryCopy library;
    if (!library.IsLoaded())
        return 10;
    InstallSimUsbStandInsIn(library.Module());
    const sim::PluggedSimTracker tracker = PlugWinUsbTracker("simtrk4301");
    if (library.FindDevice("SIMTRK4301") == 0)
        return 11;
    const auto before = std::chrono::steady_clock::now();
    if (!library.Unload())
        return 12;
    const auto unload =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    // The transport threads go on reading from the tracker after the unload.
    Sleep(kAfterUnloadMs);
    return WriteFileBytes(arguments[0], std::to_string(unload.count())) ? 0 : 13;
}

/// A tracker whose reads never return: the enumeration cannot talk to it, gives up on its transport threads and
/// registers no device. The unload is prompt, and the threads that were given up on, released afterwards, end
/// without running into code that is gone. Writes how long the unload took, in microseconds, into the file that
/// its argument names.
NB_CHILD_MAIN(UnloadAfterAnEnumerationGaveUpOnItsReaders)
{
    if (arguments.size() != 1)
        return 1;
    LibraryCopy library;
    if (!library.IsLoaded())
        return 10;
    InstallSimUsbStandInsIn(library.Module());
    const sim::PluggedSimTracker tracker = PlugWinUsbTracker("simtrk4302");
    sim::SimHeldReads held(tracker.onBus);
    if (library.FindDevice("SIMTRK4302") != 0)
        return 11;
    if (tracker.onBus->Counters().openHandles == 0)
        return 12; // the readers that were given up on keep the device open
    const auto before = std::chrono::steady_clock::now();
    if (!library.Unload())
        return 13;
    const auto unload =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    held.Release();
    if (!WaitUntil([&] { return tracker.onBus->Counters().openHandles == 0; }))
        return 14;
    Sleep(kAfterUnloadMs);
    return WriteFileBytes(arguments[0], std::to_string(unload.count())) ? 0 : 15;
}

TEST(LibraryUnload, AnIdleLibraryUnloadsAndLoadsAgain)
{
    EXPECT_EQ(RunChild("UnloadWhileIdle", {}, kChildTimeoutMs), 0);
}

TEST(LibraryUnload, UnloadingWhileDevicesAndWindowsRunIsPromptAndTheProgramEndsNormally)
{
    const TempFolder folder;
    const std::string figuresFile = folder.File("figures");
    ChildProcess child("UnloadWhileDevicesRun", {figuresFile});
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(child.Wait(kChildTimeoutMs), 0);
    const int64_t ended = WallClockMicroseconds();
    std::istringstream figures(ReadFileBytes(figuresFile).value_or(""));
    int64_t unloadMicroseconds = -1;
    int64_t returned = 0;
    ASSERT_TRUE(figures >> unloadMicroseconds >> returned);
    const auto unload = std::chrono::microseconds(unloadMicroseconds);
    const auto exit = std::chrono::microseconds(ended - returned);
    std::cout << "FreeLibrary took " << std::chrono::duration<double, std::milli>(unload).count()
              << " ms; the process then ended " << std::chrono::duration<double, std::milli>(exit).count()
              << " ms after its main returned\n";
    EXPECT_LT(unload, kPromptBound);
    EXPECT_LT(exit, kPromptBound);
}

TEST(LibraryUnload, UnloadingAfterATrackerWasEnumeratedIsPrompt)
{
    const TempFolder folder;
    const std::string figureFile = folder.File("figure");
    EXPECT_EQ(RunChild("UnloadAfterATrackerWasEnumerated", {figureFile}, kChildTimeoutMs), 0);
    const auto unload = std::chrono::microseconds(std::stoll(ReadFileBytes(figureFile).value_or("-1")));
    std::cout << "FreeLibrary took " << std::chrono::duration<double, std::milli>(unload).count() << " ms\n";
    EXPECT_GE(unload.count(), 0);
    EXPECT_LT(unload, kPromptBound);
}

TEST(LibraryUnload, UnloadingAfterAnEnumerationGaveUpOnItsReadersIsPromptAndTheyEndSafely)
{
    const TempFolder folder;
    const std::string figureFile = folder.File("figure");
    EXPECT_EQ(RunChild("UnloadAfterAnEnumerationGaveUpOnItsReaders", {figureFile}, kChildTimeoutMs), 0);
    const auto unload = std::chrono::microseconds(std::stoll(ReadFileBytes(figureFile).value_or("-1")));
    std::cout << "FreeLibrary took " << std::chrono::duration<double, std::milli>(unload).count() << " ms\n";
    EXPECT_GE(unload.count(), 0);
    EXPECT_LT(unload, kPromptBound);
}
} // namespace
} // namespace VDNB2::test
