#pragma once
// What the host platform's sources read of the controls that tests set through HostPlatform.h.
#include "HostPlatform.h"
#include <optional>
#include <string>
#include <vector>

namespace VDNB2::host
{
struct FakeProcess
{
    std::string imagePath;
    std::string originalFilename;
    std::string productName;
};

bool KnownFolderFails(Folder folder);
bool PerformanceCounterAbsent();
bool ModuleMissing(const std::string& name);
std::vector<FakeProcess> FakeProcesses();
bool OnlyFakeProcesses();
bool ProcessListFails();
void CallFileMoveHook();
/// The fake process whose image is at that path, if any.
std::optional<FakeProcess> FindFakeProcess(const std::string& imagePath);
} // namespace VDNB2::host
