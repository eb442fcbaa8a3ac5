#include "GdiObjectCount.h"
#include "ImportRedirect.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace VDNB2::test
{
namespace
{
std::atomic<int64_t> g_made{0};
std::atomic<int64_t> g_freed{0};

/// The original entry of each counted call, kept while a counter is installed.
template <int Index> void*& Original()
{
    static void* original = nullptr;
    return original;
}

/// A creating call that returns its object (or null for a failure).
template <int Index, class Result, class... Arguments> Result CountCreated(Arguments... arguments)
{
    const Result made = reinterpret_cast<Result (*)(Arguments...)>(Original<Index>())(arguments...);
    if (made)
        g_made.fetch_add(1);
    return made;
}

/// A freeing call that answers non-zero on success.
template <int Index, class Result, class... Arguments> Result CountFreed(Arguments... arguments)
{
    const Result freed = reinterpret_cast<Result (*)(Arguments...)>(Original<Index>())(arguments...);
    if (freed)
        g_freed.fetch_add(1);
    return freed;
}

/// A GDI+ call that answers 0 (Ok) on success; `Creates` says whether it makes or frees an object.
template <int Index, bool Creates, class... Arguments> int CountStatus(Arguments... arguments)
{
    const int status = reinterpret_cast<int (*)(Arguments...)>(Original<Index>())(arguments...);
    if (status == 0)
        (Creates ? g_made : g_freed).fetch_add(1);
    return status;
}

struct Counted
{
    const char* dll;
    const char* function;
    void* replacement;
    void** original;
};

template <int Index> void** OriginalSlot()
{
    return &Original<Index>();
}

// GDI+'s flat entry points take object pointers; only their count matters here.
using Object = void*;

const Counted kCounted[] = {
    {"gdi32.dll", "CreatePen", reinterpret_cast<void*>(&CountCreated<0, HPEN, int, int, COLORREF>), OriginalSlot<0>()},
    {"gdi32.dll", "CreatePalette", reinterpret_cast<void*>(&CountCreated<1, HPALETTE, const LOGPALETTE*>),
     OriginalSlot<1>()},
    {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&CountCreated<2, HBRUSH, COLORREF>), OriginalSlot<2>()},
    {"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&CountCreated<3, HDC, HDC>), OriginalSlot<3>()},
    {"gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<void*>(&CountCreated<4, HBITMAP, HDC, int, int>),
     OriginalSlot<4>()},
    {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&CountFreed<5, BOOL, HGDIOBJ>), OriginalSlot<5>()},
    {"gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&CountFreed<6, BOOL, HDC>), OriginalSlot<6>()},
    {"gdiplus.dll", "GdipCreateBitmapFromScan0",
     reinterpret_cast<void*>(&CountStatus<7, true, int, int, int, int, BYTE*, Object*>), OriginalSlot<7>()},
    {"gdiplus.dll", "GdipDisposeImage", reinterpret_cast<void*>(&CountStatus<8, false, Object>), OriginalSlot<8>()},
    {"gdiplus.dll", "GdipGetImageGraphicsContext", reinterpret_cast<void*>(&CountStatus<9, true, Object, Object*>),
     OriginalSlot<9>()},
    {"gdiplus.dll", "GdipCreateFromHDC", reinterpret_cast<void*>(&CountStatus<10, true, HDC, Object*>),
     OriginalSlot<10>()},
    {"gdiplus.dll", "GdipDeleteGraphics", reinterpret_cast<void*>(&CountStatus<11, false, Object>), OriginalSlot<11>()},
    {"gdiplus.dll", "GdipCreatePen1", reinterpret_cast<void*>(&CountStatus<12, true, DWORD, float, int, Object*>),
     OriginalSlot<12>()},
    {"gdiplus.dll", "GdipDeletePen", reinterpret_cast<void*>(&CountStatus<13, false, Object>), OriginalSlot<13>()},
};
} // namespace

struct GdiObjectCount::Redirects
{
    std::vector<std::unique_ptr<ImportRedirect>> entries;
};

GdiObjectCount::GdiObjectCount() : m_redirects(std::make_unique<Redirects>())
{
    void* library = LoadedModule("Nimbra2.dll");
    if (library == nullptr)
        throw std::runtime_error("Nimbra2.dll is not loaded");
    g_made = 0;
    g_freed = 0;
    bool any = false;
    for (const Counted& counted : kCounted)
    {
        // The library's threads may call in as soon as the entry is redirected: the original must be there first.
        if (const HMODULE system = GetModuleHandleA(counted.dll))
            *counted.original = reinterpret_cast<void*>(GetProcAddress(system, counted.function));
        const auto& entry = m_redirects->entries.emplace_back(
            std::make_unique<ImportRedirect>(library, counted.dll, counted.function, counted.replacement));
        if (entry->IsActive())
        {
            *counted.original = entry->Original();
            any = true;
        }
    }
    if (!any)
        throw std::runtime_error("Nimbra2.dll imports none of the counted GDI calls");
}

GdiObjectCount::~GdiObjectCount() = default;

int64_t GdiObjectCount::Live() const
{
    return g_made.load() - g_freed.load();
}

int64_t GdiObjectCount::Made() const
{
    return g_made.load();
}
} // namespace VDNB2::test
