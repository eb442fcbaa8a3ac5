#include "StandIns.h"
#include "platform/Files.h"
#include "support/host/HostPlatform.h"
#include <array>
#include <string>

namespace VDNB2::test
{
namespace
{
constexpr std::array<KnownFolder, 3> kFolders{KnownFolder::CommonAppData, KnownFolder::LocalAppData,
                                              KnownFolder::Desktop};

host::Folder HostFolder(KnownFolder folder)
{
    switch (folder)
    {
    case KnownFolder::CommonAppData:
        return host::Folder::CommonAppData;
    case KnownFolder::LocalAppData:
        return host::Folder::LocalAppData;
    case KnownFolder::Desktop:
        break;
    }
    return host::Folder::Desktop;
}

platform::KnownFolder PlatformFolder(KnownFolder folder)
{
    switch (folder)
    {
    case KnownFolder::CommonAppData:
        return platform::KnownFolder::CommonAppData;
    case KnownFolder::LocalAppData:
        return platform::KnownFolder::LocalAppData;
    case KnownFolder::Desktop:
        break;
    }
    return platform::KnownFolder::Desktop;
}

// The root in force before the stand-ins, put back when they go.
std::string& PreviousRoot()
{
    static std::string root;
    return root;
}
} // namespace

// The host platform keeps its known folders below its root; moving the root into the temporary folder moves them.
KnownFolderStandIns::KnownFolderStandIns()
{
    PreviousRoot() = host::Root();
    host::SetRoot(m_root.Path());
    for (const KnownFolder folder : kFolders)
    {
        host::SetKnownFolderFails(HostFolder(folder), false);
        platform::GetFolderPath(PlatformFolder(folder)); // makes the folder
    }
}

KnownFolderStandIns::~KnownFolderStandIns()
{
    for (const KnownFolder folder : kFolders)
    {
        host::SetKnownFolderFails(HostFolder(folder), false);
    }
    host::SetRoot(PreviousRoot());
}

std::string KnownFolderStandIns::Path(KnownFolder folder) const
{
    return platform::GetFolderPath(PlatformFolder(folder));
}

std::string KnownFolderStandIns::File(KnownFolder folder, const std::string& name) const
{
    return Path(folder) + "/" + name;
}

void KnownFolderStandIns::SetFails(KnownFolder folder, bool fails)
{
    host::SetKnownFolderFails(HostFolder(folder), fails);
}
} // namespace VDNB2::test
