#pragma once
// The cache folder where the library keeps its own files, under the common or the per-user
// application-data folder.
#include <string>

namespace VDNB2
{
/// The full path of an existing, writable file of that name in a cache folder; empty when there is none.
std::string FindCacheFile(const std::string& fileName);
/// The path at which a file of that name is to be written, the folders on the way created. With an empty
/// name, the cache folder itself, ending with a backslash.
std::string GetWritableCachePath(const std::string& fileName);
/// A text from a device (a serial number) made safe as a file name: path separators, characters that
/// Windows forbids in names and reserved device names are replaced; ordinary texts stay as they are.
std::string SafeFileName(const std::string& text);
} // namespace VDNB2
