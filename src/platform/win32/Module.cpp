#include "platform/Module.h"
#include "platform/Files.h"
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace VDNB2::platform
{
struct Module::Impl
{
    HMODULE handle = nullptr;
    ~Impl()
    {
        if (handle != nullptr)
            FreeLibrary(handle);
    }
};

namespace
{
// The library's folder and the system's default folders, searched for the library and for what it depends on;
// never the current directory.
constexpr DWORD kSafeSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

bool HasFolder(const std::string& path)
{
    return path.find_first_of("\\/:") != std::string::npos;
}

std::string FullPath(const std::string& path)
{
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::string full(needed, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return {};
    full.resize(length);
    return full;
}

/// Loads a library from an absolute path.
HMODULE LoadFrom(const std::string& fullPath)
{
    if (fullPath.empty() || GetFileAttributesA(fullPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    HMODULE module = LoadLibraryExA(fullPath.c_str(), nullptr, kSafeSearch);
    // Systems without the safe search flags refuse them as invalid; the path is absolute, so the older
    // flag that searches the library's own folder for its dependencies is the nearest.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}

bool IsAbsoluteFolder(const std::string& folder)
{
    const bool drive = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    const bool network = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
    return drive || network;
}

std::string Joined(std::string folder, const std::string& name)
{
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + name;
}

/// A bare name: beside our own module, then the system's folders, then the absolute folders of PATH.
HMODULE LoadByName(const std::string& name)
{
    const std::string own = ModuleFileName(OwnModuleHandle());
    if (!own.empty())
        if (HMODULE module = LoadFrom(own.substr(0, FindFileName(own)) + name))
            return module;
    if (HMODULE module = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        return module;
    const DWORD needed = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string path(needed, '\0');
    const DWORD length = needed == 0 ? 0 : GetEnvironmentVariableA("PATH", path.data(), needed);
    path.resize(length < needed ? length : 0);
    std::size_t start = 0;
    while (start < path.size())
    {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        // Relative entries such as "." would lead back to the current directory.
        if (IsAbsoluteFolder(folder))
            if (HMODULE module = LoadFrom(Joined(folder, name)))
                return module;
        start = end + 1;
    }
    return nullptr;
}
} // namespace

Module::Module() = default;
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

Module Module::Load(const std::string& nameOrPath)
{
    Module module;
    if (nameOrPath.empty())
        return module;
    HMODULE handle = HasFolder(nameOrPath) ? LoadFrom(FullPath(nameOrPath)) : LoadByName(nameOrPath);
    if (handle != nullptr)
    {
        module.m_impl = std::make_unique<Impl>();
        module.m_impl->handle = handle;
    }
    return module;
}

bool Module::IsLoaded() const
{
    return m_impl != nullptr;
}

void* Module::Find(const char* name) const
{
    if (!m_impl || name == nullptr)
        return nullptr;
    const FARPROC entry = GetProcAddress(m_impl->handle, name);
    void* address = nullptr;
    static_assert(sizeof(entry) == sizeof(address));
    std::memcpy(&address, &entry, sizeof(address));
    return address;
}

void* OwnModuleHandle()
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&OwnModuleHandle), &module))
        return nullptr;
    return module;
}

std::string ModuleFileName(void* moduleHandle)
{
    std::string path(MAX_PATH, '\0');
    for (;;)
    {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(moduleHandle), path.data(), size);
        if (length == 0)
            return {};
        if (length < size)
        {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return {}; // longer than any path the system allows
        path.resize(path.size() * 2);
    }
}

std::vector<uint8_t> ReadVersionBlock(const std::string& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        return {};
    return block;
}

std::vector<std::pair<uint16_t, uint16_t>> VersionTranslations(const std::vector<uint8_t>& block)
{
    if (block.empty())
        return {};
    std::vector<uint8_t> scratch = block; // the system may write into the block while it answers
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(scratch.data(), "\\VarFileInfo\\Translation", &value, &length) || value == nullptr)
        return {};
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    const auto* words = static_cast<const uint8_t*>(value);
    for (UINT offset = 0; offset + 4 <= length; offset += 4)
    {
        uint16_t language = 0;
        uint16_t codePage = 0;
        std::memcpy(&language, words + offset, 2);
        std::memcpy(&codePage, words + offset + 2, 2);
        pairs.emplace_back(language, codePage);
    }
    return pairs;
}

std::optional<std::string> VersionString(const std::vector<uint8_t>& block, const std::string& query)
{
    if (block.empty())
        return std::nullopt;
    std::vector<uint8_t> scratch = block; // the system may write into the block while it answers
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(scratch.data(), query.c_str(), &value, &length) || value == nullptr)
        return std::nullopt;
    const auto* text = static_cast<const char*>(value);
    return std::string(text, strnlen(text, length));
}
} // namespace VDNB2::platform
