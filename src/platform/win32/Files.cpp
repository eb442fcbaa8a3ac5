#include "platform/Files.h"
#include "OwnedHandle.h"
#include <io.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace VDNB2::platform
{
std::optional<FileAttributes> ReadFileAttributes(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    FileAttributes result;
    result.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.isReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return result;
}

bool MakeDirectory(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != FALSE;
}

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

uint32_t LastSystemError()
{
    return GetLastError();
}

std::FILE* OpenStream(const std::string& path, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

bool FlushToDisk(std::FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    return _commit(_fileno(file)) == 0;
}

std::optional<int64_t> SizeOfFileCreatingIt(const std::string& path)
{
    const win32::OwnedHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size))
        return std::nullopt;
    return size.QuadPart;
}

std::size_t FindExtension(const std::string& path)
{
    return static_cast<std::size_t>(PathFindExtensionA(path.c_str()) - path.c_str());
}

std::size_t FindFileName(const std::string& path)
{
    return static_cast<std::size_t>(PathFindFileNameA(path.c_str()) - path.c_str());
}

std::string GetFolderPath(KnownFolder folder)
{
    int csidl = CSIDL_COMMON_APPDATA;
    switch (folder)
    {
    case KnownFolder::CommonAppData:
        csidl = CSIDL_COMMON_APPDATA;
        break;
    case KnownFolder::LocalAppData:
        csidl = CSIDL_LOCAL_APPDATA;
        break;
    case KnownFolder::Desktop:
        csidl = CSIDL_DESKTOPDIRECTORY;
        break;
    }
    char path[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    path[MAX_PATH - 1] = '\0';
    return path;
}
} // namespace VDNB2::platform
