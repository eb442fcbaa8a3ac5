#include "MissingTiffLibrary.h"

#include "HostPlatform.h"

namespace VDNB2::test
{
struct MissingTiffLibrary::Impl
{
};

MissingTiffLibrary::MissingTiffLibrary() : m_impl(std::make_unique<Impl>())
{
    host::SetModuleMissing("libtiff.dll", true);
}

MissingTiffLibrary::~MissingTiffLibrary()
{
    host::SetModuleMissing("libtiff.dll", false);
}

bool MissingTiffLibrary::IsActive() const
{
    return true;
}
} // namespace VDNB2::test
