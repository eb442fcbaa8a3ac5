#include "TempFolder.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace VDNB2::test
{
namespace fs = std::filesystem;

namespace
{
constexpr int kNameAttempts = 100;

std::string UniqueName()
{
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed =
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 mix(seed + counter.fetch_add(1));
    return "nb2test-" + std::to_string(mix() % 1'000'000'000'000ULL);
}
} // namespace

TempFolder::TempFolder()
{
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error)
    {
        throw std::runtime_error("no temporary folder: " + error.message());
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        const fs::path candidate = base / UniqueName();
        if (fs::create_directory(candidate, error))
        {
            m_path = candidate.lexically_normal().string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(fs::path(m_path), ignored);
}

std::string TempFolder::File(std::string_view name) const
{
    return m_path + static_cast<char>(fs::path::preferred_separator) + std::string(name);
}

std::optional<std::string> ReadFileBytes(const std::string& path)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in)
    {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        return std::nullopt;
    }
    return bytes;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(fs::path(path), ignored);
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error))
    {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace VDNB2::test
