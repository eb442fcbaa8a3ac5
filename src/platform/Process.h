#pragma once
// The calling process and the other processes of the system.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VDNB2::platform
{
uint32_t CurrentProcessId();
/// The executable path of the calling process; empty on failure.
std::string CurrentProcessPath();
/// The image file paths of the running processes that can be asked, in a form that the version functions of
/// Module.h open (the drive-letter path; the system's device form only for an image without one); nothing when
/// the system could not list the processes.
std::optional<std::vector<std::string>> RunningProcessImages();
} // namespace VDNB2::platform
