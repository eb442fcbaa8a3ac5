#include "core/MutexGuard.h"
#include "windows/GazeCrossGeometry.h"
#include "windows/GazeCrossWindow.h"
#include "windows/GazeCrossWindowList.h"

#include <new>
#include <vector>
// clang-format off
#include <windows.h>
#include <gdiplus.h>
// clang-format on

namespace VDNB2
{
namespace
{
enum CrossMessage : UINT
{
    kCloseCross = WM_APP + 1,
    kKeepCrossOnTop = WM_APP + 2,
    kRedrawCross = WM_APP + 3,
    kShowCross = WM_APP + 4,
    kHideCross = WM_APP + 5,
    kResizeCross = WM_APP + 6,
    kMoveCross = WM_APP + 7,
};

constexpr uint32_t kListLockTimeoutMs = 1000;
constexpr uint32_t kCloseTimeoutMs = 1000;
constexpr uint32_t kAnswerTimeoutMs = 50;
constexpr int kStartSize = 50;
constexpr BYTE kCrossAlpha = 128;
/// The background; the layered window shows it fully transparent.
constexpr COLORREF kKeyColour = RGB(1, 1, 1);
constexpr BYTE kOpaque = 255;

constexpr float kEdgeWidth = 6.0F;
constexpr float kInnerEdgeWidth = 4.0F;
constexpr float kCrossLineWidth = 2.0F;

/// The cross windows of every device, and GDI+ while any of them is listed.
struct CrossWindowList
{
    platform::Mutex mutex;
    std::vector<platform::WindowHandle> windows; ///< guarded by mutex
    ULONG_PTR gdiplusToken = 0;                  ///< guarded by mutex; 0 while GDI+ is not started
};

CrossWindowList& Crosses()
{
    // Never destroyed: a window thread that outlived its owner may still reach it while the statics go away.
    alignas(CrossWindowList) static unsigned char storage[sizeof(CrossWindowList)];
    static CrossWindowList* const list = ::new (storage) CrossWindowList();
    return *list;
}

HWND AsHwnd(platform::WindowHandle window)
{
    return static_cast<HWND>(window);
}

void DrawCross(HDC target, const RECT& client, COLORREF crossColour)
{
    const INT width = client.right - client.left;
    const INT height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return;
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    if (bitmap.GetLastStatus() != Gdiplus::Ok)
        return;
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        graphics.Clear(Gdiplus::Color(kOpaque, GetRValue(kKeyColour), GetGValue(kKeyColour), GetBValue(kKeyColour)));
        const auto cw = static_cast<Gdiplus::REAL>(width);
        const auto ch = static_cast<Gdiplus::REAL>(height);
        // From the outside in: a coloured cross with white and black edges.
        const Gdiplus::Pen pens[] = {
            Gdiplus::Pen(Gdiplus::Color(kOpaque, 0, 0, 0), kEdgeWidth),
            Gdiplus::Pen(Gdiplus::Color(kOpaque, 255, 255, 255), kInnerEdgeWidth),
            Gdiplus::Pen(
                Gdiplus::Color(kOpaque, GetRValue(crossColour), GetGValue(crossColour), GetBValue(crossColour)),
                kCrossLineWidth),
        };
        for (const Gdiplus::Pen& pen : pens)
        {
            graphics.DrawLine(&pen, 0.0F, ch / 2, cw, ch / 2);
            graphics.DrawLine(&pen, cw / 2, 0.0F, cw / 2, ch);
        }
    }
    Gdiplus::Graphics window(target);
    window.DrawImage(&bitmap, 0, 0, width, height);
}
} // namespace

struct GazeCrossWindow::State final : platform::WindowKind
{
    State(const std::string& title, COLORREF crossColour)
        : m_title(title), m_className("Nimbra2_Display_Cross_Class_" + title), m_crossColour(crossColour)
    {
    }

    bool Prepare(platform::WindowDescription& description) override
    {
        description.className = m_className;
        description.classStyle = CS_HREDRAW | CS_VREDRAW;
        description.cursor = platform::WindowCursor::SizeAll;
        description.extendedStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
        description.style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER;
        description.title = m_title;
        description.x = 0;
        description.y = 0;
        description.width = kStartSize;
        description.height = kStartSize;
        return true;
    }

    void Created(platform::WindowHandle window) override
    {
        ListWindow(window);
        // Shown as a normal window would be, but never activated: it would take the focus from the application.
        ShowWindow(AsHwnd(window), SW_SHOWNOACTIVATE);
        SetLayeredWindowAttributes(AsHwnd(window), kKeyColour, kCrossAlpha, LWA_COLORKEY | LWA_ALPHA);
    }

    intptr_t HandleMessage(platform::WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        const HWND window = AsHwnd(handle);
        switch (message)
        {
        case kCloseCross:
            DestroyWindow(window);
            return 0;
        case kKeepCrossOnTop:
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return 0;
        case kRedrawCross:
            Redraw(window);
            return 0;
        case kShowCross:
            ShowWindow(window, SW_SHOWNA);
            Redraw(window);
            return 0;
        case kHideCross:
            ShowWindow(window, SW_HIDE);
            return 0;
        case kResizeCross:
            Resize(window, static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
            return 0;
        case kMoveCross:
            Move(window, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
            return 0;
        case WM_PAINT:
            if (!m_drawing || !GetUpdateRect(window, nullptr, FALSE))
                break;
            Paint(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_DESTROY:
            UnlistWindow(handle);
            return 0;
        default:
            break;
        }
        return platform::DefaultWindowProcedure(handle, message, wParam, lParam);
    }

    /// Lists the window and starts GDI+ for the first one. A window that could not be listed draws nothing: GDI+
    /// is not kept for it.
    void ListWindow(platform::WindowHandle window)
    {
        CrossWindowList& list = Crosses();
        const MutexGuard lock(list.mutex, kListLockTimeoutMs);
        if (!lock)
            return;
        list.windows.push_back(window);
        if (list.gdiplusToken == 0)
        {
            const Gdiplus::GdiplusStartupInput input;
            ULONG_PTR token = 0;
            if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
                list.gdiplusToken = token;
        }
        m_drawing = list.gdiplusToken != 0;
    }

    /// Takes the window off the list and shuts GDI+ down with the last one.
    void UnlistWindow(platform::WindowHandle window)
    {
        m_drawing = false;
        CrossWindowList& list = Crosses();
        const MutexGuard lock(list.mutex, kListLockTimeoutMs);
        if (!lock)
            return;
        platform::RemoveWindowFromList(list.windows, window);
        if (list.windows.empty() && list.gdiplusToken != 0)
        {
            Gdiplus::GdiplusShutdown(list.gdiplusToken);
            list.gdiplusToken = 0;
        }
    }

    void Paint(HWND window) const
    {
        PAINTSTRUCT paint;
        const HDC target = BeginPaint(window, &paint);
        if (target == nullptr)
            return;
        RECT client{};
        GetClientRect(window, &client);
        DrawCross(target, client, m_crossColour);
        EndPaint(window, &paint);
    }

    /// The cross covers the whole client area, so nothing is erased before it is drawn again.
    static void Redraw(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE); }

    /// Takes the new outer size at the same top-left corner.
    static void Resize(HWND window, int32_t width, int32_t height)
    {
        RECT outer{};
        GetWindowRect(window, &outer);
        SetWindowPos(window, HWND_TOPMOST, outer.left, outer.top, width, height, SWP_NOACTIVATE);
    }

    /// Puts the cross's centre on the screen point (x, y).
    static void Move(HWND window, int32_t x, int32_t y)
    {
        RECT outer{};
        GetWindowRect(window, &outer);
        SetWindowPos(window, HWND_TOPMOST, CrossWindowCorner(x, outer.right - outer.left),
                     CrossWindowCorner(y, outer.bottom - outer.top), 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }

    const std::string m_title;
    const std::string m_className;
    const COLORREF m_crossColour;
    /// The window is listed and GDI+ started for it; the window thread's own.
    bool m_drawing = false;
};

GazeCrossWindow::GazeCrossWindow(const std::string& title, uint8_t red, uint8_t green, uint8_t blue)
    : m_state(std::make_shared<State>(title, RGB(red, green, blue))), m_thread(m_state)
{
}

GazeCrossWindow::~GazeCrossWindow()
{
    Close();
}

bool GazeCrossWindow::Start()
{
    return m_thread.Start();
}

bool GazeCrossWindow::IsRunning() const
{
    return m_thread.IsRunning();
}

bool GazeCrossWindow::Exists() const
{
    return platform::IsWindowAlive(m_thread.Window());
}

void GazeCrossWindow::KeepOnTop()
{
    if (const platform::WindowHandle window = m_thread.Window())
        platform::PostWindowMessage(window, kKeepCrossOnTop, 0, 0);
}

void GazeCrossWindow::Show()
{
    if (Exists())
        platform::SendWindowMessage(m_thread.Window(), kShowCross, 0, 0, kAnswerTimeoutMs);
}

void GazeCrossWindow::Hide()
{
    if (Exists())
        platform::SendWindowMessage(m_thread.Window(), kHideCross, 0, 0, kAnswerTimeoutMs);
}

void GazeCrossWindow::MoveToPercent(double x, double y)
{
    const std::optional<int32_t> screenX = PercentOfScreen(GetSystemMetrics(SM_CXSCREEN), x);
    const std::optional<int32_t> screenY = PercentOfScreen(GetSystemMetrics(SM_CYSCREEN), y);
    if (!screenX || !screenY || !Exists())
        return;
    // Negative coordinates travel as signed numbers; the window reads their low 32 bits.
    platform::SendWindowMessage(m_thread.Window(), kMoveCross, static_cast<uintptr_t>(intptr_t{*screenX}),
                                intptr_t{*screenY}, kAnswerTimeoutMs);
}

void GazeCrossWindow::Close()
{
    m_thread.Close(kCloseCross, kCloseTimeoutMs);
}

std::vector<platform::WindowHandle> ListedGazeCrossWindows()
{
    CrossWindowList& list = Crosses();
    const MutexGuard lock(list.mutex, kListLockTimeoutMs);
    if (!lock)
        return {};
    return list.windows;
}

bool IsGazeCrossDrawingStarted()
{
    CrossWindowList& list = Crosses();
    const MutexGuard lock(list.mutex, kListLockTimeoutMs);
    return lock && list.gdiplusToken != 0;
}
} // namespace VDNB2
