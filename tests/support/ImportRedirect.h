#pragma once
// Windows build only: points one entry of a loaded module's import table at a replacement, so that tests can
// put stand-ins behind the system calls of the very DLL that ships.
#include <string>

namespace VDNB2::test
{
/// The handle of a loaded module ("Nimbra2.dll"), or of the program itself for null; null when not loaded.
void* LoadedModule(const char* name);

class ImportRedirect
{
public:
    /// Redirects `module`'s import of `functionName` from `dllName` (compared without regard to case) to
    /// `replacement`. Inactive when the module does not import the function by name.
    ImportRedirect(void* module, const char* dllName, const char* functionName, void* replacement);
    /// Puts the original entry back.
    ~ImportRedirect();
    ImportRedirect(const ImportRedirect&) = delete;
    ImportRedirect& operator=(const ImportRedirect&) = delete;

    bool IsActive() const { return m_slot != nullptr; }
    /// The address the entry held before, for a stand-in that hands some calls on.
    void* Original() const { return m_original; }

private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};
} // namespace VDNB2::test
