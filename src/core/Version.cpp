#include "core/Version.h"

#include "platform/Module.h"
#include <algorithm>
#include <cstdio>

namespace VDNB2
{
namespace
{
// The longest query text the version block is asked with.
constexpr std::size_t kMaxQueryLength = 127;
} // namespace

std::string GetVersionInfoString(const std::string& name)
{
    const std::string path = platform::ModuleFileName(platform::OwnModuleHandle());
    if (path.empty())
        return {};
    const std::vector<uint8_t> block = platform::ReadVersionBlock(path);
    if (block.empty())
        return {};
    for (const auto& [language, codePage] : platform::VersionTranslations(block))
    {
        char head[32];
        std::snprintf(head, sizeof(head), "\\StringFileInfo\\%04x%04x\\", static_cast<unsigned>(language),
                      static_cast<unsigned>(codePage));
        const std::string query = head + name;
        if (query.size() > kMaxQueryLength)
            return {};
        if (auto value = platform::VersionString(block, query))
            return *value;
    }
    return {};
}

std::string NormaliseVersion(std::string version)
{
    std::erase(version, ' ');
    std::replace(version.begin(), version.end(), ',', '.');
    while (!version.empty() && version.back() == '.')
        version.pop_back();
    return version;
}

std::string GetLibraryVersion()
{
    return NormaliseVersion(GetVersionInfoString("ProductVersion"));
}
} // namespace VDNB2
