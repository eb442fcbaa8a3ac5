#include "ImportRedirect.h"
#include "StandIns.h"
#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <windows.h>
// After windows.h:
#include <shlobj.h>

namespace VDNB2::test
{
namespace
{
constexpr std::array<const char*, 3> kFolderNames{"CommonAppData", "LocalAppData", "Desktop"};

using GetFolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

struct StandInState
{
    std::mutex mutex;
    std::array<std::string, 3> paths; // guarded by mutex
    std::array<bool, 3> fails{};      // guarded by mutex
    GetFolderPathFunction original{}; // guarded by mutex
    std::optional<ImportRedirect> inLibrary;
    std::optional<ImportRedirect> inProgram;
};

StandInState& State()
{
    static StandInState state;
    return state;
}

std::optional<std::size_t> FolderIndex(int csidl)
{
    switch (csidl & ~CSIDL_FLAG_MASK)
    {
    case CSIDL_COMMON_APPDATA:
        return 0;
    case CSIDL_LOCAL_APPDATA:
        return 1;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return 2;
    default:
        return std::nullopt;
    }
}

HRESULT WINAPI StandInGetFolderPath(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path)
{
    StandInState& state = State();
    GetFolderPathFunction original = nullptr;
    {
        std::lock_guard lock(state.mutex);
        const std::optional<std::size_t> index = FolderIndex(csidl);
        if (index)
        {
            if (path == nullptr || state.fails[*index] || state.paths[*index].size() >= MAX_PATH)
            {
                return E_FAIL;
            }
            std::memcpy(path, state.paths[*index].c_str(), state.paths[*index].size() + 1);
            return S_OK;
        }
        original = state.original;
    }
    return original != nullptr ? original(owner, csidl, token, flags, path) : E_FAIL;
}

void* StandInAddress()
{
    return reinterpret_cast<void*>(&StandInGetFolderPath);
}
} // namespace

KnownFolderStandIns::KnownFolderStandIns()
{
    StandInState& state = State();
    std::lock_guard lock(state.mutex);
    for (std::size_t i = 0; i < kFolderNames.size(); ++i)
    {
        state.paths[i] = m_root.File(kFolderNames[i]);
        state.fails[i] = false;
        std::filesystem::create_directory(state.paths[i]);
    }
    void* library = LoadedModule("Nimbra2.dll");
    state.inLibrary.emplace(library, "shell32.dll", "SHGetFolderPathA", StandInAddress());
    state.inProgram.emplace(LoadedModule(nullptr), "shell32.dll", "SHGetFolderPathA", StandInAddress());
    // A test that went on without its stand-ins would write into the real folders.
    if ((library != nullptr && !state.inLibrary->IsActive()) ||
        (!state.inLibrary->IsActive() && !state.inProgram->IsActive()))
    {
        state.inLibrary.reset();
        state.inProgram.reset();
        throw std::runtime_error("SHGetFolderPathA cannot be redirected to the known-folder stand-ins");
    }
    for (const std::optional<ImportRedirect>* redirect : {&state.inLibrary, &state.inProgram})
    {
        if ((*redirect)->IsActive())
        {
            state.original = reinterpret_cast<GetFolderPathFunction>((*redirect)->Original());
        }
    }
}

KnownFolderStandIns::~KnownFolderStandIns()
{
    StandInState& state = State();
    std::lock_guard lock(state.mutex);
    state.inLibrary.reset();
    state.inProgram.reset();
}

std::string KnownFolderStandIns::Path(KnownFolder folder) const
{
    StandInState& state = State();
    std::lock_guard lock(state.mutex);
    const auto index = static_cast<std::size_t>(folder);
    return state.fails[index] ? std::string() : state.paths[index];
}

std::string KnownFolderStandIns::File(KnownFolder folder, const std::string& name) const
{
    return Path(folder) + "\\" + name;
}

void KnownFolderStandIns::SetFails(KnownFolder folder, bool fails)
{
    StandInState& state = State();
    std::lock_guard lock(state.mutex);
    state.fails[static_cast<std::size_t>(folder)] = fails;
}
} // namespace VDNB2::test
