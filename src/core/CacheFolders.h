#pragma once
// The cache folder where the library keeps its own files: "<base>\ValdrisCo\Cache\", the base being the common
// application-data folder or, when the maker folder is not there or cannot be written, the per-user one.
#include <string>

namespace VDNB2
{
/// The full path of an existing, writable file of that name in a cache folder, the common one first; empty when
/// there is none. A read-only file counts as absent.
std::string FindCacheFile(const std::string& fileName);
/// The path at which a file of that name is to be written, the folders on the way created. With an empty
/// name, the cache folder itself, ending with a backslash. Whether it can be written shows when the caller opens
/// it. Empty when the per-user folder is needed and the system cannot tell it.
std::string GetWritableCachePath(const std::string& fileName);
/// A text from a device (a serial number) made safe as a file name: path separators, characters that Windows
/// forbids in names and control characters become '_', and a reserved device name (CON, PRN, AUX, NUL, COM1-9,
/// LPT1-9, in any case, also followed by an extension) gets a leading '_'; a text of points only ("." or "..")
/// becomes underscores. Ordinary texts stay as they are.
std::string SafeFileName(const std::string& text);
} // namespace VDNB2
