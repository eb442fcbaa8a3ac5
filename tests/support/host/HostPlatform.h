#pragma once
// Controls of the host build's platform, for tests. The host maps Windows paths onto a folder root of its own:
// backslashes become slashes and "X:\..." goes below "<root>/X/..."; the known folders live below the root too.
#include <string>

namespace VDNB2::host
{
/// The folder onto which drive paths and known folders are mapped. By default a fresh folder under the system's
/// temporary folder, made on first use and removed when the process ends.
std::string Root();
/// Points the mapping at another folder (made when absent). Files below the previous root stay where they are.
void SetRoot(const std::string& folder);
/// The host path of a Windows path: "C:\a\b" becomes "<root>/C/a/b"; other paths only get slashes.
std::string HostPath(const std::string& windowsPath);

enum class Folder
{
    CommonAppData,
    LocalAppData,
    Desktop,
};
/// A failing known folder answers an empty path, as when the system cannot tell.
void SetKnownFolderFails(Folder folder, bool fails);

/// Makes the performance counter look absent (or present again).
void SetPerformanceCounterAbsent(bool absent);

/// Makes loading the library of that name fail, as when it is not installed ("libtiff.dll", for instance).
void SetModuleMissing(const std::string& name, bool missing);

/// Adds a process to the list of running ones, with the version entries its image file would carry
/// (empty: no such entry; both empty: no version block at all).
void AddFakeProcess(const std::string& imagePath, const std::string& originalFilename = {},
                    const std::string& productName = {});
/// Removes every fake process.
void ClearFakeProcesses();
/// Lists only the fake processes, not those that really run, so that a test sees exactly what it added.
void SetOnlyFakeProcesses(bool onlyFake);
/// Makes the listing of the running processes fail, as when the system cannot give it.
void SetProcessListFails(bool fails);

/// Calls `hook` at the start of every file move (MoveFileReplacing), on the moving thread; an empty one calls
/// nothing. For tests that hold a save up in its last step.
void SetFileMoveHook(void (*hook)());

/// Restores every control above to its default (the root stays).
void ResetControls();
} // namespace VDNB2::host
