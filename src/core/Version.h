#pragma once
#include <string>

namespace VDNB2
{
/// A string entry ("ProductVersion", ...) of the library's own version block; empty when absent.
std::string GetVersionInfoString(const std::string& name);
/// The product version without blanks, commas turned into points, trailing points removed.
std::string NormaliseVersion(std::string version);
/// NormaliseVersion(GetVersionInfoString("ProductVersion")).
std::string GetLibraryVersion();
} // namespace VDNB2
