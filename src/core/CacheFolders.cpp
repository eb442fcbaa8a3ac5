#include "core/CacheFolders.h"

#include "platform/Files.h"
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace VDNB2
{
namespace
{
constexpr std::string_view kMakerFolder = "ValdrisCo\\";
constexpr std::string_view kCacheFolder = "Cache\\";
constexpr std::string_view kProbeFileName = "~temp.txt";

std::string MakerFolderUnder(platform::KnownFolder base)
{
    return platform::GetFolderPath(base) + "\\" + std::string(kMakerFolder);
}

bool IsFolder(const std::string& path)
{
    const auto attributes = platform::ReadFileAttributes(path);
    return attributes && attributes->isDirectory;
}

bool IsWritableFile(const std::string& path)
{
    const auto attributes = platform::ReadFileAttributes(path);
    return attributes && !attributes->isDirectory && !attributes->isReadOnly;
}

bool CanWriteIn(const std::string& folder)
{
    const std::string probe = folder + std::string(kProbeFileName);
    std::FILE* file = platform::OpenStream(probe, "wt");
    if (file == nullptr)
        return false;
    const bool closed = std::fclose(file) == 0;
    platform::RemoveFile(probe);
    return closed;
}

// The device names that Windows reserves in every folder, with or without an extension.
bool IsReservedDeviceName(std::string_view text)
{
    std::string_view stem = text.substr(0, text.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    for (char c : stem)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view name : kPlain)
        if (upper == name)
            return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

bool IsForbiddenInName(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}
} // namespace

std::string FindCacheFile(const std::string& fileName)
{
    for (const auto base : {platform::KnownFolder::CommonAppData, platform::KnownFolder::LocalAppData})
    {
        // A base that the system cannot tell would put the cache at the root of the current drive.
        if (platform::GetFolderPath(base).empty())
            continue;
        std::string candidate = MakerFolderUnder(base) + std::string(kCacheFolder) + fileName;
        if (IsWritableFile(candidate))
            return candidate;
    }
    return {};
}

std::string GetWritableCachePath(const std::string& fileName)
{
    if (!platform::GetFolderPath(platform::KnownFolder::CommonAppData).empty())
    {
        // The maker folder under the common folder is made by the installer, never by the library.
        const std::string maker = MakerFolderUnder(platform::KnownFolder::CommonAppData);
        if (IsFolder(maker))
        {
            const std::string cache = maker + std::string(kCacheFolder);
            if ((IsFolder(cache) || platform::MakeDirectory(cache)) && CanWriteIn(cache))
                return cache + fileName;
        }
    }
    // As in FindCacheFile: without a base the cache would be made at the root of the current drive.
    if (platform::GetFolderPath(platform::KnownFolder::LocalAppData).empty())
        return {};
    const std::string maker = MakerFolderUnder(platform::KnownFolder::LocalAppData);
    platform::MakeDirectory(maker); // failing when it exists already
    const std::string cache = maker + std::string(kCacheFolder);
    platform::MakeDirectory(cache);
    return cache + fileName;
}

std::string SafeFileName(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe)
        if (IsForbiddenInName(c))
            c = '_';
    if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos)
        safe.assign(safe.size(), '_'); // "." and ".." name folders, not files
    if (IsReservedDeviceName(safe))
        safe.insert(safe.begin(), '_');
    return safe;
}
} // namespace VDNB2
