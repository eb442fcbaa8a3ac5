#pragma once
// Windows build only: counts the GDI and GDI+ objects that Nimbra2.dll has made and not yet freed, by pointing
// its imports of the creating and freeing calls at counters. The system offers no such count under Wine.
#include <cstdint>
#include <memory>

namespace VDNB2::test
{
class GdiObjectCount
{
public:
    /// Redirects the library's imports; throws std::runtime_error when the library imports none of the calls.
    GdiObjectCount();
    /// Puts the imports back.
    ~GdiObjectCount();
    GdiObjectCount(const GdiObjectCount&) = delete;
    GdiObjectCount& operator=(const GdiObjectCount&) = delete;

    /// Objects made since the counter was installed and not freed (negative when it freed older ones).
    int64_t Live() const;
    /// Objects made since the counter was installed.
    int64_t Made() const;

    struct Redirects;

private:
    std::unique_ptr<Redirects> m_redirects;
};
} // namespace VDNB2::test
