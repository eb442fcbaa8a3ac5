#pragma once
// Stand-ins for the system's known folders, so that tests touch no real cache folder and no real desktop.
// Windows build: the entries for SHGetFolderPathA in the import tables of Nimbra2.dll (when loaded) and of the
// test program are pointed at a stand-in. Host build: the host platform's folder root is moved.
#include "TempFolder.h"
#include <string>

namespace VDNB2::test
{
enum class KnownFolder
{
    CommonAppData,
    LocalAppData,
    Desktop,
};

/// While it lives, each known folder of the library is an empty folder of its own in a temporary folder.
/// One object at a time per process; make it before the code under test first asks for a folder.
class KnownFolderStandIns
{
public:
    /// Throws std::runtime_error when the library's calls cannot be redirected (Windows build).
    KnownFolderStandIns();
    /// Puts the system's folders back.
    ~KnownFolderStandIns();
    KnownFolderStandIns(const KnownFolderStandIns&) = delete;
    KnownFolderStandIns& operator=(const KnownFolderStandIns&) = delete;

    /// The path that the library gets for the folder, without a trailing separator.
    std::string Path(KnownFolder folder) const;
    /// A path inside the folder.
    std::string File(KnownFolder folder, const std::string& name) const;
    /// Makes the system unable to tell the folder (or able again).
    void SetFails(KnownFolder folder, bool fails);

private:
    TempFolder m_root;
};
} // namespace VDNB2::test
