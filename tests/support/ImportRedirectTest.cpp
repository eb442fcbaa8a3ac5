// Redirecting the import table of a loaded module, on which every Windows stand-in rests.
#include "support/ImportRedirect.h"
#include "support/StandIns.h"
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shlobj.h>

namespace VDNB2::test
{
namespace
{
constexpr DWORD kStandInTicks = 12345;

DWORD WINAPI StandInTickCount()
{
    return kStandInTicks;
}

void* Address(DWORD(WINAPI* function)())
{
    return reinterpret_cast<void*>(function);
}

// Not inlined, so that each call reads the import table again rather than an address the compiler kept.
[[gnu::noinline]] DWORD TicksThroughImport()
{
    return GetTickCount();
}

[[gnu::noinline]] std::string FolderOf(int csidl)
{
    char path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) ? std::string(path) : "<failed>";
}
} // namespace

TEST(ImportRedirectTest, RedirectsTheProgramsOwnCallAndPutsItBack)
{
    {
        ImportRedirect redirect(LoadedModule(nullptr), "KERNEL32.DLL", "GetTickCount", Address(&StandInTickCount));
        ASSERT_TRUE(redirect.IsActive());
        EXPECT_EQ(TicksThroughImport(), kStandInTicks);
        EXPECT_NE(reinterpret_cast<DWORD(WINAPI*)()>(redirect.Original())(), kStandInTicks);
    }
    EXPECT_NE(TicksThroughImport(), kStandInTicks);
}

TEST(ImportRedirectTest, StaysInactiveForWhatTheModuleDoesNotImport)
{
    const void* replacement = Address(&StandInTickCount);
    EXPECT_FALSE(ImportRedirect(LoadedModule(nullptr), "kernel32.dll", "NoSuchFunction", const_cast<void*>(replacement))
                     .IsActive());
    EXPECT_FALSE(
        ImportRedirect(LoadedModule(nullptr), "nosuch.dll", "GetTickCount", const_cast<void*>(replacement)).IsActive());
    EXPECT_FALSE(ImportRedirect(nullptr, "kernel32.dll", "GetTickCount", const_cast<void*>(replacement)).IsActive());
}

TEST(ImportRedirectTest, KnownFolderStandInsAnswerOnlyTheirFoldersAndHandTheRestOn)
{
    const std::string systemFonts = FolderOf(CSIDL_FONTS);
    const std::string systemDesktop = FolderOf(CSIDL_DESKTOPDIRECTORY);
    {
        KnownFolderStandIns standIns;
        EXPECT_EQ(FolderOf(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE), standIns.Path(KnownFolder::CommonAppData));
        EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), standIns.Path(KnownFolder::LocalAppData));
        EXPECT_EQ(FolderOf(CSIDL_DESKTOPDIRECTORY), standIns.Path(KnownFolder::Desktop));
        EXPECT_EQ(FolderOf(CSIDL_FONTS), systemFonts);
        standIns.SetFails(KnownFolder::Desktop, true);
        EXPECT_EQ(FolderOf(CSIDL_DESKTOPDIRECTORY), "<failed>");
    }
    EXPECT_EQ(FolderOf(CSIDL_DESKTOPDIRECTORY), systemDesktop);
}
} // namespace VDNB2::test
