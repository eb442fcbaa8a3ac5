#pragma once
// A fresh folder for one test, removed with everything in it when the object goes, and small file helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VDNB2::test
{
class TempFolder
{
public:
    /// Makes a new, empty folder under the system's temporary folder; throws std::runtime_error when it cannot.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The folder without a trailing separator, in the form the library takes paths in this build.
    const std::string& Path() const { return m_path; }
    /// The path of `name` inside the folder.
    std::string File(std::string_view name) const;

private:
    std::string m_path;
};

/// The whole content of a file, read as bytes; nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
/// Creates or replaces a file with `bytes`; false on failure.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
/// The names of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);
} // namespace VDNB2::test
