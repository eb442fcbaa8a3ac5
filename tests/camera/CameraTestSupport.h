#pragma once
// A fresh folder per test for the image files that the tests write.
#include "platform/Process.h"
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace VDNB2::test
{
class ImageFolder
{
public:
    ImageFolder()
    {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("nb_camera_" + std::to_string(platform::CurrentProcessId()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~ImageFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
} // namespace VDNB2::test
