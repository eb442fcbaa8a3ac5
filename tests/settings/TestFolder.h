/*
 * The constructor makes a directory under the system's temporary directory and the destructor
 * deletes the whole tree, so the object must outlive every use of the paths it hands out.
 */
#pragma once
// A fresh folder for one test's files, removed with everything in it when the test ends.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace VDNB2::test
{
class TestFolder
{
public:
    TestFolder()
    {
        // The counter keeps names apart when two folders of one process get the same clock stamp.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() /
                 ("nb_settings_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder()
    {
        // A test may have taken rights away from the folder, so they are restored before the
        // removal. Errors are swallowed because an exception leaving a destructor ends the
        // program.
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

    /// Writes the bytes exactly as given (binary).
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};
} // namespace VDNB2::test
