#include "HeldFileMoves.h"
#include "ImportRedirect.h"
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
using MoveFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

struct Redirects
{
    std::mutex mutex;
    std::optional<ImportRedirect> inLibrary; // guarded by mutex
    std::optional<ImportRedirect> inProgram; // guarded by mutex
};

Redirects& TheRedirects()
{
    static Redirects redirects;
    return redirects;
}

// Kept after the redirects end, for a move that is still under way.
std::atomic<MoveFunction> g_original{nullptr};

BOOL WINAPI StandInMoveFileEx(LPCSTR from, LPCSTR to, DWORD flags)
{
    HeldFileMoves::AtMove();
    const MoveFunction original = g_original.load();
    return original != nullptr ? original(from, to, flags) : FALSE;
}
} // namespace

void HeldFileMoves::Redirect(bool on)
{
    Redirects& redirects = TheRedirects();
    const std::lock_guard lock(redirects.mutex);
    redirects.inLibrary.reset();
    redirects.inProgram.reset();
    if (!on)
        return;
    void* standIn = reinterpret_cast<void*>(&StandInMoveFileEx);
    void* library = LoadedModule("Nimbra2.dll");
    redirects.inLibrary.emplace(library, "kernel32.dll", "MoveFileExA", standIn);
    redirects.inProgram.emplace(LoadedModule(nullptr), "kernel32.dll", "MoveFileExA", standIn);
    if ((library != nullptr && !redirects.inLibrary->IsActive()) ||
        (!redirects.inLibrary->IsActive() && !redirects.inProgram->IsActive()))
    {
        redirects.inLibrary.reset();
        redirects.inProgram.reset();
        throw std::runtime_error("MoveFileExA cannot be redirected to the held-moves stand-in");
    }
    for (const std::optional<ImportRedirect>* redirect : {&redirects.inLibrary, &redirects.inProgram})
        if ((*redirect)->IsActive())
            g_original.store(reinterpret_cast<MoveFunction>((*redirect)->Original()));
}
} // namespace VDNB2::test
