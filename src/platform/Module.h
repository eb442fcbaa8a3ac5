#pragma once
// Dynamic libraries, the library's own module, and version blocks of files.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VDNB2::platform
{
/// A loaded library, freed with the object.
class Module
{
public:
    Module();
    ~Module();
    Module(Module&&) noexcept;
    Module& operator=(Module&&) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    /// Loads a library by name or path with the system's search order, the current directory left out.
    static Module Load(const std::string& nameOrPath);
    bool IsLoaded() const;
    /// The address of an exported entry point; null when absent.
    void* Find(const char* name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// The handle of the module that holds this code (the DLL in the product).
void* OwnModuleHandle();
/// The file path of a module handle (null: the process's executable); empty on failure.
std::string ModuleFileName(void* moduleHandle);

/// A file's version block, as the system reads it; empty when it has none.
std::vector<uint8_t> ReadVersionBlock(const std::string& path);
/// The (language, code page) pairs of "\VarFileInfo\Translation".
std::vector<std::pair<uint16_t, uint16_t>> VersionTranslations(const std::vector<uint8_t>& block);
/// The value of a string entry, `query` being for instance "\StringFileInfo\040904b0\ProductVersion".
std::optional<std::string> VersionString(const std::vector<uint8_t>& block, const std::string& query);
} // namespace VDNB2::platform
