#pragma once
// Holds up the last step of every file save of the library, the move of the written file over the old one, so
// that a test can look at what other calls do while a save is under way. Windows build: the entries for
// MoveFileExA in the import tables of Nimbra2.dll (when loaded) and of the test program are pointed at a stand-in.
// Host build: the host platform's move calls a hook first.
#include <cstdint>

namespace VDNB2::test
{
/// While it lives and until Release, every file move waits. One object at a time per process.
class HeldFileMoves
{
public:
    /// Throws std::runtime_error when the library's calls cannot be redirected (Windows build).
    HeldFileMoves();
    /// Releases the moves and puts the system's call back.
    ~HeldFileMoves();
    HeldFileMoves(const HeldFileMoves&) = delete;
    HeldFileMoves& operator=(const HeldFileMoves&) = delete;

    /// True once a move waits; false when none came within `timeoutMs`.
    bool WaitForHeldMove(uint32_t timeoutMs) const;
    /// Lets every waiting and later move go on.
    void Release();

    /// Called by the stand-in at every move: waits while the moves are held.
    static void AtMove();

private:
    static void Redirect(bool on);
};
} // namespace VDNB2::test
