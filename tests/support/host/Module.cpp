/*
 * Loads shared libraries and answers questions about loaded modules and their version data through
 * the dynamic loader. Load tries a given path or a search order, and the handle it gets is closed
 * along with the Module. OwnModuleHandle gives the base address of the object that holds this
 * code, and ModuleFileName turns such an address into a path; Load and ReadVersionBlock build on
 * that pair. Version blocks are plain text that MakeBlock writes and BlockValue reads, so both
 * must keep to the same line format.
 */
#include "platform/Module.h"
#include "HostControls.h"
#include "platform/Files.h"
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#ifndef NB_PRODUCT_VERSION
#error "NB_PRODUCT_VERSION must give the product version of the build"
#endif

namespace VDNB2::platform
{
struct Module::Impl
{
    // A dlopen handle, not the base address that OwnModuleHandle returns; the two cannot stand in
    // for each other.
    void* handle = nullptr;
    ~Impl()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
};

namespace
{
// The Windows library names that the host knows under its own names.
struct KnownLibrary
{
    // Must be written in lower case, since HostLibraryName lowers only the name it is asked for.
    const char* windowsName;
    const char* hostName;
};
constexpr KnownLibrary kKnownLibraries[] = {{"libtiff.dll", "libtiff.so.6"}};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string HostLibraryName(const std::string& name)
{
    for (const KnownLibrary& library : kKnownLibraries)
        if (Lower(name) == library.windowsName)
            return library.hostName;
    return name;
}

bool HasFolder(const std::string& path)
{
    return path.find_first_of("\\/:") != std::string::npos;
}

void* Open(const std::string& path)
{
    // RTLD_NOW makes a library with unresolved symbols fail here, not at a later call. RTLD_LOCAL
    // keeps its symbols from serving libraries loaded afterwards.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // counts as a failure.
    return length <= 0 || static_cast<std::size_t>(length) >= sizeof(path)
               ? std::string()
               : std::string(path, static_cast<std::size_t>(length));
}

// The loaded object whose segments hold an address.
struct ObjectSearch
{
    uintptr_t address = 0;
    bool found = false;
    bool isMain = false;
    std::string name;
};

int VisitObject(dl_phdr_info* info, std::size_t /*size*/, void* data)
{
    auto* search = static_cast<ObjectSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // The segment's address is relative to where the object was loaded. Loaded at 0x7000, a
        // segment at 0x1000 of size 0x200 holds 0x8000 up to, but not including, 0x8200.
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= begin && search->address < begin + segment.p_memsz)
        {
            search->found = true;
            // The loader lists the main program under an empty name, so ModuleFileName asks
            // ExecutablePath for it instead.
            search->isMain = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            search->name = search->isMain ? std::string() : info->dlpi_name;
            // A value other than zero ends the walk over the loaded objects.
            return 1;
        }
    }
    return 0;
}

// The version block of our own making: lines of "query=value", queries compared without regard to case.
constexpr const char* kTranslationQuery = "\\VarFileInfo\\Translation";
// Eight hexadecimal digits, which VersionTranslations splits into 0x0409 and 0x04b0. The same text
// is part of every string query that MakeBlock writes.
constexpr const char* kOwnTranslation = "040904b0";

std::vector<uint8_t> MakeBlock(const std::vector<std::pair<std::string, std::string>>& strings)
{
    std::string text = std::string(kTranslationQuery) + "=" + kOwnTranslation + "\n";
    // An empty value gets no line, so its query finds nothing instead of an empty string. A value
    // must not contain a line end, which would cut it short.
    for (const auto& [name, value] : strings)
        if (!value.empty())
            text += std::string("\\StringFileInfo\\") + kOwnTranslation + "\\" + name + "=" + value + "\n";
    return {text.begin(), text.end()};
}

std::optional<std::string> BlockValue(const std::vector<uint8_t>& block, const std::string& query)
{
    const std::string text(block.begin(), block.end());
    const std::string wanted = Lower(query);
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Splits at the first equals sign, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && Lower(line.substr(0, equals)) == wanted)
            return line.substr(equals + 1);
        start = end + 1;
    }
    return std::nullopt;
}
} // namespace

Module::Module() = default;
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

Module Module::Load(const std::string& nameOrPath)
{
    Module module;
    // The name is checked as it was asked for, before any mapping: marking "libtiff.dll" missing
    // does not stop a load by full path.
    if (nameOrPath.empty() || host::ModuleMissing(nameOrPath))
        return module;
    void* handle = nullptr;
    if (HasFolder(nameOrPath))
    {
        handle = Open(host::HostPath(nameOrPath));
    }
    else
    {
        // Beside our own module first, then the system's places; dlopen never looks in the current folder.
        const std::string name = HostLibraryName(nameOrPath);
        const std::string own = ModuleFileName(OwnModuleHandle());
        // FindFileName gives the index after the last separator, so the folder keeps its slash:
        // "/opt/app/x.so" gives 9, and "/opt/app/" goes before the name.
        if (!own.empty())
            handle = Open(own.substr(0, FindFileName(own)) + name);
        if (handle == nullptr)
            handle = Open(name);
    }
    if (handle != nullptr)
    {
        // Made only for an open handle, which is why IsLoaded needs no more than a null check.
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
    return dlsym(m_impl->handle, name);
}

void* OwnModuleHandle()
{
    Dl_info info{};
    // Looks up this function's own address, which lies in whichever object the code was linked
    // into, program or library.
    if (dladdr(reinterpret_cast<void*>(&OwnModuleHandle), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

std::string ModuleFileName(void* moduleHandle)
{
    if (moduleHandle == nullptr)
        return ExecutablePath();
    ObjectSearch search;
    search.address = reinterpret_cast<uintptr_t>(moduleHandle);
    dl_iterate_phdr(VisitObject, &search);
    if (!search.found)
        return {};
    return search.isMain ? ExecutablePath() : search.name;
}

std::vector<uint8_t> ReadVersionBlock(const std::string& path)
{
    if (path.empty())
        return {};
    // Our own module is recognised by its exact path and comes before the fake processes, so a
    // fake one at that path is not consulted.
    if (path == ModuleFileName(OwnModuleHandle()))
        return MakeBlock({{"ProductVersion", NB_PRODUCT_VERSION}});
    const auto process = host::FindFakeProcess(path);
    if (!process || (process->originalFilename.empty() && process->productName.empty()))
        return {};
    return MakeBlock({{"OriginalFilename", process->originalFilename}, {"ProductName", process->productName}});
}

std::vector<std::pair<uint16_t, uint16_t>> VersionTranslations(const std::vector<uint8_t>& block)
{
    const auto value = BlockValue(block, kTranslationQuery);
    if (!value || value->size() != 8)
        return {};
    // Reads four hexadecimal digits: for "040904b0", offset 0 gives 0x0409 and offset 4 gives
    // 0x04b0. The size check above keeps both in range.
    const auto number = [&](std::size_t offset)
    { return static_cast<uint16_t>(std::strtoul(value->substr(offset, 4).c_str(), nullptr, 16)); };
    return {{number(0), number(4)}};
}

std::optional<std::string> VersionString(const std::vector<uint8_t>& block, const std::string& query)
{
    // The translation is a line of the same block but is read through VersionTranslations, so this
    // query gets no string.
    if (query == kTranslationQuery)
        return std::nullopt;
    return BlockValue(block, query);
}
} // namespace VDNB2::platform
