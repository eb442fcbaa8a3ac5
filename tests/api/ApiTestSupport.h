#pragma once
// What the tests of the public interface share: known folders that are the test's own, containers and file
// devices made through the public functions.
#include "nimbra2.h"
#include "support/StandIns.h"
#include <string>
#include <vector>

namespace VDNB2::test
{
/// The known folders of this test process, pointed at temporary folders before the library first asks for one
/// and kept until the process ends.
KnownFolderStandIns& Folders();

/// The path of a file in the library's cache folder. The common folder has no maker folder in these tests, so
/// the cache is the per-user one.
std::string CacheFile(const std::string& name);

/// A new, empty settings container.
NBSettingsId NewSettings();

/// Sets the number of file devices to `count` through the system settings, enumerates, and gives the ids found.
std::vector<NBDeviceId> EnumerateFileDevices(int32_t count);

/// A ".raw" eye image in a folder that lives until the process ends.
std::string EyeImageFile(uint32_t width, uint32_t height);

/// Points a file device at an image file.
NBErrorCode UseImageFile(NBDeviceId device, const std::string& path);

/// Text of a settings value, or "<code N>" when it cannot be read.
std::string ValueText(NBSettingsId id, const char* key);
} // namespace VDNB2::test
