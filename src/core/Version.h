#pragma once
// The library's version, read from its own version block.
#include <string>

namespace VDNB2
{
/// A string entry ("ProductVersion", ...) of the library's own version block, in the first language of its
/// translation list that has it; empty when absent.
std::string GetVersionInfoString(const std::string& name);
/// The product version without blanks, commas turned into points, trailing points removed:
/// "2, 1, 0, 7" gives "2.1.0.7", "1.0.0." gives "1.0.0".
std::string NormaliseVersion(std::string version);
/// NormaliseVersion(GetVersionInfoString("ProductVersion")).
std::string GetLibraryVersion();
} // namespace VDNB2
