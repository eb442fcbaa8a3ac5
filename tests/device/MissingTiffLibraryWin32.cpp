// The program's own calls that load a library are pointed at a stand-in that refuses the TIFF library.
#include "MissingTiffLibrary.h"

#include "support/ImportRedirect.h"

#include <atomic>
#include <cstring>

namespace VDNB2::test
{
namespace
{
using LoadLibraryExFn = void* (*)(const char* name, void* file, unsigned long flags);
std::atomic<LoadLibraryExFn> g_originalLoad{nullptr};

void* RefuseTiffLibrary(const char* name, void* file, unsigned long flags)
{
    if (name != nullptr && std::strstr(name, "libtiff.dll") != nullptr)
        return nullptr;
    return g_originalLoad.load()(name, file, flags);
}
} // namespace

struct MissingTiffLibrary::Impl
{
    ImportRedirect redirect{LoadedModule(nullptr), "kernel32.dll", "LoadLibraryExA",
                            reinterpret_cast<void*>(&RefuseTiffLibrary)};
};

MissingTiffLibrary::MissingTiffLibrary() : m_impl(std::make_unique<Impl>())
{
    g_originalLoad = reinterpret_cast<LoadLibraryExFn>(m_impl->redirect.Original());
}

MissingTiffLibrary::~MissingTiffLibrary() = default;

bool MissingTiffLibrary::IsActive() const
{
    return m_impl->redirect.IsActive();
}
} // namespace VDNB2::test
