#include "platform/Files.h"
#include "HostControls.h"
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace VDNB2::platform
{
namespace
{
/// Puts the entry of `path` in its folder on disk, so that a rename survives a crash.
bool FlushFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = fsync(descriptor) == 0;
    close(descriptor);
    return flushed;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

std::optional<FileAttributes> ReadFileAttributes(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(host::HostPath(path).c_str(), &status) != 0)
        return std::nullopt;
    FileAttributes attributes;
    attributes.isDirectory = S_ISDIR(status.st_mode);
    attributes.isReadOnly = (status.st_mode & S_IWUSR) == 0;
    return attributes;
}

bool MakeDirectory(const std::string& path)
{
    return mkdir(host::HostPath(path).c_str(), 0777) == 0;
}

bool RemoveFile(const std::string& path)
{
    return unlink(host::HostPath(path).c_str()) == 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    host::CallFileMoveHook();
    const std::string target = host::HostPath(to);
    struct stat status
    {
    };
    if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    {
        errno = EISDIR; // the system replaces files only
        return false;
    }
    if (rename(host::HostPath(from).c_str(), target.c_str()) != 0)
        return false;
    return FlushFolderOf(target);
}

uint32_t LastSystemError()
{
    return static_cast<uint32_t>(errno);
}

std::FILE* OpenStream(const std::string& path, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    // The C library here has no text mode and translates no line ends: "t" is the default and is left out.
    std::string hostMode;
    for (const char* c = mode; *c != '\0'; ++c)
        if (*c != 't')
            hostMode += *c;
    return std::fopen(host::HostPath(path).c_str(), hostMode.c_str());
}

bool FlushToDisk(std::FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    return fsync(fileno(file)) == 0;
}

// The host has no share modes: an open that the system would refuse because another handle holds the file
// succeeds here.
std::optional<int64_t> SizeOfFileCreatingIt(const std::string& path)
{
    const int descriptor = open(host::HostPath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status
    {
    };
    const bool known = fstat(descriptor, &status) == 0;
    close(descriptor);
    if (!known)
        return std::nullopt;
    return static_cast<int64_t>(status.st_size);
}

std::size_t FindExtension(const std::string& path)
{
    // A point starts the extension until a separator or a blank ends the candidate. The host's own paths
    // separate with slashes, so a slash ends it here too.
    std::size_t extension = path.size();
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        if (IsSeparator(path[i]) || path[i] == ' ')
            extension = path.size();
        else if (path[i] == '.')
            extension = i;
    }
    return extension;
}

std::size_t FindFileName(const std::string& path)
{
    // Separators at the very end, or followed by another one, do not start a file name.
    std::size_t name = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
    {
        const bool separator = IsSeparator(path[i]) || path[i] == ':';
        if (separator && !IsSeparator(path[i + 1]))
            name = i + 1;
    }
    return name;
}

std::string GetFolderPath(KnownFolder folder)
{
    static constexpr const char* kNames[] = {"CommonAppData", "LocalAppData", "Desktop"};
    const auto index = static_cast<std::size_t>(folder);
    if (index >= std::size(kNames) || host::KnownFolderFails(static_cast<host::Folder>(index)))
        return {};
    const std::string path = host::Root() + "/" + kNames[index];
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return error ? std::string() : path;
}
} // namespace VDNB2::platform
