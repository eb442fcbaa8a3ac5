#pragma once
// Makes loading the TIFF library fail while the object lives, as on a machine where it is not installed.
#include <memory>

namespace VDNB2::test
{
class MissingTiffLibrary
{
public:
    MissingTiffLibrary();
    ~MissingTiffLibrary();
    MissingTiffLibrary(const MissingTiffLibrary&) = delete;
    MissingTiffLibrary& operator=(const MissingTiffLibrary&) = delete;

    /// False when the stand-in could not be put in place (the test then cannot show anything).
    bool IsActive() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
} // namespace VDNB2::test
