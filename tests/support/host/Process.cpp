#include "platform/Process.h"
#include "HostControls.h"
#include <cctype>
#include <climits>
#include <dirent.h>
#include <unistd.h>

namespace VDNB2::platform
{
namespace
{
std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof(target));
    return length <= 0 || static_cast<std::size_t>(length) >= sizeof(target)
               ? std::string()
               : std::string(target, static_cast<std::size_t>(length));
}

bool IsNumber(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}
} // namespace

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

std::string CurrentProcessPath()
{
    return LinkTarget("/proc/self/exe");
}

std::optional<std::vector<std::string>> RunningProcessImages()
{
    if (host::ProcessListFails())
        return std::nullopt;
    std::vector<std::string> images;
    if (!host::OnlyFakeProcesses())
    {
        if (DIR* processes = opendir("/proc"))
        {
            while (const dirent* entry = readdir(processes))
            {
                if (!IsNumber(entry->d_name))
                    continue;
                // Processes of other users cannot be asked, as on the system.
                const std::string image = LinkTarget(std::string("/proc/") + entry->d_name + "/exe");
                if (!image.empty())
                    images.push_back(image);
            }
            closedir(processes);
        }
    }
    for (const host::FakeProcess& process : host::FakeProcesses())
        images.push_back(process.imagePath);
    return images;
}
} // namespace VDNB2::platform
