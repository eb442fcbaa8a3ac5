// The cross windows as a person sees them: real windows on the screen, read back pixel by pixel.
#include "support/ImportRedirect.h"
#include "support/ProcessResources.h"
#include "windows/GazeCrossWindow.h"
#include "windows/GazeCrossWindowList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace VDNB2
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window's own messages, written out here so that a wrong number in the library shows.
constexpr UINT kRedrawMessage = WM_APP + 3;
constexpr UINT kShowMessage = WM_APP + 4;
constexpr UINT kResizeMessage = WM_APP + 6;

constexpr COLORREF kKeyColour = RGB(1, 1, 1);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kStartSide = 50;

struct Colour
{
    const char* name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    COLORREF Ref() const { return RGB(red, green, blue); }
};
constexpr Colour kBlue{"Blue", 0, 0, 255};
constexpr Colour kGreen{"Green", 0, 255, 0};
constexpr Colour kRed{"Red", 255, 0, 0};

/// Handles the messages of the test thread's own windows.
void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

template <class Condition> bool Eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    for (;;)
    {
        PumpMessages();
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        Sleep(2);
    }
}

/// Titles of their own: the tests of other processes show their windows on the same screen.
std::string UniqueTitle(const char* suffix)
{
    static std::atomic<int> counter{0};
    return "Test" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + suffix;
}

std::string ClassNameFor(const std::string& title)
{
    return "Nimbra2_Display_Cross_Class_" + title;
}

HWND FindCross(const std::string& title)
{
    return FindWindowA(ClassNameFor(title).c_str(), title.c_str());
}

COLORREF ClientPixel(HWND window, int x, int y)
{
    const HDC dc = GetDC(window);
    const COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return pixel;
}

COLORREF ScreenPixel(int x, int y)
{
    const HDC dc = GetDC(nullptr);
    const COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return pixel;
}

RECT OuterRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

SIZE ClientSize(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}

bool IsDrawn(HWND window, COLORREF colour)
{
    const SIZE client = ClientSize(window);
    return ClientPixel(window, client.cx / 2, client.cy / 2) == colour;
}

bool IsListed(HWND window)
{
    const std::vector<platform::WindowHandle> listed = ListedGazeCrossWindows();
    return std::find(listed.begin(), listed.end(), window) != listed.end();
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows)
{
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

/// True when `upper` lies above `lower` in the order of the windows on the screen. The order is read at once:
/// the windows of other tests move meanwhile.
bool IsAbove(HWND upper, HWND lower)
{
    std::vector<HWND> topToBottom;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&topToBottom));
    const auto upperAt = std::find(topToBottom.begin(), topToBottom.end(), upper);
    return upperAt != topToBottom.end() && std::find(upperAt, topToBottom.end(), lower) != topToBottom.end();
}

enum class Tone
{
    Key,
    Cross,
    White,
    Black,
    Blend,
};

/// The tones met on the way from `start` to the edge of the client area, each run counted once; blends of two
/// tones at the lines' edges are left out.
std::vector<Tone> TonesAlong(HWND window, POINT start, int dx, int dy, COLORREF cross)
{
    const SIZE client = ClientSize(window);
    std::vector<Tone> tones;
    for (POINT p = start; p.x >= 0 && p.y >= 0 && p.x < client.cx && p.y < client.cy; p.x += dx, p.y += dy)
    {
        const COLORREF pixel = ClientPixel(window, p.x, p.y);
        const Tone tone = pixel == cross        ? Tone::Cross
                          : pixel == kKeyColour ? Tone::Key
                          : pixel == kWhite     ? Tone::White
                          : pixel == kBlack     ? Tone::Black
                                                : Tone::Blend;
        if (tone != Tone::Blend && (tones.empty() || tones.back() != tone))
            tones.push_back(tone);
    }
    return tones;
}

/// Checks the cross lines and the key colour around them for the window's present client size.
void ExpectCrossDrawn(HWND window, COLORREF cross)
{
    const SIZE client = ClientSize(window);
    const LONG cx = client.cx / 2;
    const LONG cy = client.cy / 2;
    const std::vector<Tone> fromTheLine{Tone::Cross, Tone::White, Tone::Black, Tone::Key};
    // Across the horizontal line, up and down, then across the vertical line, left and right.
    EXPECT_EQ(TonesAlong(window, {3, cy}, 0, -1, cross), fromTheLine);
    EXPECT_EQ(TonesAlong(window, {client.cx - 4, cy}, 0, 1, cross), fromTheLine);
    EXPECT_EQ(TonesAlong(window, {cx, 3}, -1, 0, cross), fromTheLine);
    EXPECT_EQ(TonesAlong(window, {cx, client.cy - 4}, 1, 0, cross), fromTheLine);
    const POINT corners[] = {{0, 0}, {client.cx - 1, 0}, {0, client.cy - 1}, {client.cx - 1, client.cy - 1}};
    for (const POINT corner : corners)
        EXPECT_EQ(ClientPixel(window, corner.x, corner.y), kKeyColour) << corner.x << ", " << corner.y;
}

/// A plain window of the test thread in one colour.
class PlainWindow
{
public:
    PlainWindow(COLORREF colour, DWORD extendedStyle, RECT rect)
        : m_brush(CreateSolidBrush(colour)), m_className("NbTestPlain" + UniqueTitle(""))
    {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = m_brush;
        windowClass.lpszClassName = m_className.c_str();
        RegisterClassExA(&windowClass);
        m_window = CreateWindowExA(extendedStyle | WS_EX_NOACTIVATE, m_className.c_str(), "plain", WS_POPUP, rect.left,
                                   rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
        ShowWindow(m_window, SW_SHOWNA);
    }
    ~PlainWindow()
    {
        DestroyWindow(m_window);
        UnregisterClassA(m_className.c_str(), GetModuleHandleA(nullptr));
        DeleteObject(m_brush);
    }
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

    HWND Handle() const { return m_window; }

private:
    HBRUSH m_brush;
    std::string m_className;
    HWND m_window = nullptr;
};

/// Starts the window's thread and waits until its window is there and drawn.
HWND Open(GazeCrossWindow& cross, const std::string& title, Colour colour)
{
    EXPECT_TRUE(cross.Start());
    HWND window = nullptr;
    EXPECT_TRUE(Eventually(
        [&]
        {
            window = FindCross(title);
            return window != nullptr && cross.Exists() && IsDrawn(window, colour.Ref());
        }))
        << title;
    return window;
}

/// A cross in one colour with a title of its own, opened; `window` is null when it did not open.
struct OpenedCross
{
    OpenedCross(const char* suffix, Colour colour)
        : title(UniqueTitle(suffix)), cross(title, colour.red, colour.green, colour.blue),
          window(Open(cross, title, colour))
    {
    }

    std::string title;
    GazeCrossWindow cross;
    HWND window;
};

class GazeCrossWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ListedGazeCrossWindows().empty()); }
    // No test leaves a window behind.
    void TearDown() override
    {
        EXPECT_TRUE(ListedGazeCrossWindows().empty());
        EXPECT_FALSE(IsGazeCrossDrawingStarted());
    }
};
} // namespace

TEST_F(GazeCrossWindowTest, ANewCrossIsASmallTopmostClickThroughHalfTransparentWindowAtTheOrigin)
{
    const std::string title = UniqueTitle(" Weighted Gaze Point");
    GazeCrossWindow cross(title, kBlue.red, kBlue.green, kBlue.blue);
    EXPECT_FALSE(cross.Exists());
    EXPECT_FALSE(cross.IsRunning());
    const HWND window = Open(cross, title, kBlue);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(cross.IsRunning());

    const RECT outer = OuterRect(window);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, kStartSide);
    EXPECT_EQ(outer.bottom, kStartSide);
    EXPECT_TRUE(IsWindowVisible(window));

    const auto extended = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
    for (const DWORD bit :
         std::initializer_list<DWORD>{WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOPMOST})
        EXPECT_EQ(extended & bit, bit) << std::hex << bit;
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    for (const DWORD bit : std::initializer_list<DWORD>{WS_POPUP, WS_CLIPSIBLINGS, WS_CLIPCHILDREN, WS_BORDER})
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_SIZEALL));

    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
    EXPECT_EQ(key, kKeyColour);
    EXPECT_EQ(alpha, 128);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA));

    cross.Close();
    EXPECT_FALSE(cross.IsRunning());
    EXPECT_FALSE(cross.Exists());
    EXPECT_FALSE(IsWindow(window));
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), ClassNameFor(title).c_str(), &windowClass));
}

class GazeCrossColours : public GazeCrossWindowTest, public ::testing::WithParamInterface<Colour>
{
};

TEST_P(GazeCrossColours, TheCrossIsDrawnInItsColourWithWhiteAndBlackEdgesOnTheKeyColour)
{
    OpenedCross shown(" Gaze Point", GetParam());
    ASSERT_NE(shown.window, nullptr);
    ExpectCrossDrawn(shown.window, GetParam().Ref());
    shown.cross.Close();
}

INSTANTIATE_TEST_SUITE_P(WeightedLeftRight, GazeCrossColours, ::testing::Values(kBlue, kGreen, kRed),
                         [](const ::testing::TestParamInfo<Colour>& colour) { return std::string(colour.param.name); });

TEST_F(GazeCrossWindowTest, MovingPutsTheCrossOnThePercentOfTheScreenEvenBeyondIt)
{
    OpenedCross shown(" Left Gaze Point", kGreen);
    ASSERT_NE(shown.window, nullptr);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};

    enum class OnScreen
    {
        Wholly,
        Partly,
        Not,
    };
    struct Case
    {
        double x;
        double y;
        OnScreen expected;
    };
    const Case cases[] = {
        {50.0, 50.0, OnScreen::Wholly},   {25.5, 75.25, OnScreen::Wholly}, {0.0, 0.0, OnScreen::Partly},
        {100.0, 100.0, OnScreen::Partly}, {150.0, 50.0, OnScreen::Not},    {-10.0, 50.0, OnScreen::Not},
        {50.0, 120.0, OnScreen::Not},     {50.0, -5.0, OnScreen::Not},
    };
    for (const Case& c : cases)
    {
        // Half the window and its border before the point, which is truncated toward zero.
        const RECT expected{static_cast<int>(screen.right * c.x / 100.0) - kStartSide / 2 - 2,
                            static_cast<int>(screen.bottom * c.y / 100.0) - kStartSide / 2 - 2, 0, 0};
        RECT outer{};
        EXPECT_TRUE(Eventually(
            [&]
            {
                shown.cross.MoveToPercent(c.x, c.y); // given up when the window is slow to answer
                outer = OuterRect(shown.window);
                return outer.left == expected.left && outer.top == expected.top;
            }))
            << c.x << " %, " << c.y << " %: at " << outer.left << ", " << outer.top;
        EXPECT_EQ(outer.right - outer.left, kStartSide);
        EXPECT_EQ(outer.bottom - outer.top, kStartSide);
        RECT common{};
        const bool meets = IntersectRect(&common, &outer, &screen);
        const OnScreen onScreen = !meets                       ? OnScreen::Not
                                  : EqualRect(&common, &outer) ? OnScreen::Wholly
                                                               : OnScreen::Partly;
        EXPECT_EQ(onScreen, c.expected) << c.x << " %, " << c.y << " %";
    }
    EXPECT_EQ(GetWindowLongPtrA(shown.window, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    shown.cross.Close();
}

TEST_F(GazeCrossWindowTest, ResizingKeepsTheCornerAndRedrawsTheCrossToTheNewSize)
{
    OpenedCross shown(" Right Gaze Point", kRed);
    ASSERT_NE(shown.window, nullptr);
    ASSERT_TRUE(Eventually(
        [&]
        {
            shown.cross.MoveToPercent(20.0, 30.0);
            return OuterRect(shown.window).left != 0;
        }));
    const RECT before = OuterRect(shown.window);

    SendMessageA(shown.window, kResizeMessage, 0, MAKELPARAM(100, 80));
    const RECT after = OuterRect(shown.window);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, 100);
    EXPECT_EQ(after.bottom - after.top, 80);
    EXPECT_EQ(GetWindowLongPtrA(shown.window, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    // The new centre is drawn, and the old one, now beside the lines, is the key colour again.
    ASSERT_TRUE(Eventually([&] { return IsDrawn(shown.window, kRed.Ref()); }));
    const SIZE client = ClientSize(shown.window);
    EXPECT_EQ(ClientPixel(shown.window, (kStartSide - 2) / 2, (kStartSide - 2) / 2), kKeyColour);
    ExpectCrossDrawn(shown.window, kRed.Ref());
    EXPECT_EQ(client.cx, 98);
    EXPECT_EQ(client.cy, 78);
    shown.cross.Close();
}

TEST_F(GazeCrossWindowTest, HidingKeepsTheWindowListedAndOnlyDestroyingTakesItOff)
{
    OpenedCross shown(" Weighted Gaze Point", kBlue);
    ASSERT_NE(shown.window, nullptr);
    EXPECT_TRUE(IsListed(shown.window));

    EXPECT_TRUE(Eventually(
        [&]
        {
            shown.cross.Hide();
            return !IsWindowVisible(shown.window);
        }));
    EXPECT_TRUE(shown.cross.Exists());
    EXPECT_TRUE(IsListed(shown.window));
    EXPECT_TRUE(Eventually(
        [&]
        {
            shown.cross.Show();
            return IsWindowVisible(shown.window) != FALSE;
        }));
    EXPECT_NE(GetForegroundWindow(), shown.window);
    EXPECT_TRUE(IsListed(shown.window));

    shown.cross.Close();
    EXPECT_FALSE(IsListed(shown.window));
    EXPECT_FALSE(shown.cross.Exists());
    // A closed cross opens again, with a new window.
    const HWND again = Open(shown.cross, shown.title, kBlue);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(IsListed(again));
    shown.cross.Close();
}

using RedrawWindowFn = BOOL(WINAPI*)(HWND window, const RECT* rect, HRGN region, UINT flags);
RedrawWindowFn g_originalRedraw = nullptr;
std::atomic<HWND> g_watchedWindow{nullptr};
std::atomic<UINT> g_redrawFlags{0};

/// Notes the flags of the watched window's redraws and hands every call on.
BOOL WINAPI RecordRedraw(HWND window, const RECT* rect, HRGN region, UINT flags)
{
    if (window == g_watchedWindow.load())
        g_redrawFlags.fetch_or(flags);
    return g_originalRedraw(window, rect, region, flags);
}

TEST_F(GazeCrossWindowTest, RedrawingAndShowingInvalidateTheCrossWithoutErasingIt)
{
    test::ImportRedirect redirect(test::LoadedModule(nullptr), "user32.dll", "RedrawWindow",
                                  reinterpret_cast<void*>(&RecordRedraw));
    ASSERT_TRUE(redirect.IsActive());
    g_originalRedraw = reinterpret_cast<RedrawWindowFn>(redirect.Original());
    const std::string title = UniqueTitle(" Left Gaze Point");
    GazeCrossWindow cross(title, kGreen.red, kGreen.green, kGreen.blue);
    const HWND window = Open(cross, title, kGreen);
    ASSERT_NE(window, nullptr);
    g_watchedWindow.store(window);

    for (const UINT message : {kRedrawMessage, kShowMessage})
    {
        g_redrawFlags.store(0);
        SendMessageA(window, message, 0, 0);
        EXPECT_EQ(g_redrawFlags.load(), static_cast<UINT>(RDW_INVALIDATE | RDW_NOERASE)) << "message " << message;
    }
    g_watchedWindow.store(nullptr);
    cross.Close();
}

TEST_F(GazeCrossWindowTest, DrawingStartsWithTheFirstCrossOfAnyDeviceAndStopsWithTheLast)
{
    EXPECT_FALSE(IsGazeCrossDrawingStarted());
    const std::string firstTitle = UniqueTitle(" Weighted Gaze Point");
    const std::string secondTitle = UniqueTitle(" Left Gaze Point");
    GazeCrossWindow first(firstTitle, kBlue.red, kBlue.green, kBlue.blue);
    GazeCrossWindow second(secondTitle, kGreen.red, kGreen.green, kGreen.blue);

    ASSERT_NE(Open(first, firstTitle, kBlue), nullptr);
    EXPECT_TRUE(IsGazeCrossDrawingStarted());
    ASSERT_NE(Open(second, secondTitle, kGreen), nullptr);
    EXPECT_EQ(ListedGazeCrossWindows().size(), 2U);
    first.Close();
    EXPECT_TRUE(IsGazeCrossDrawingStarted());
    EXPECT_EQ(ListedGazeCrossWindows().size(), 1U);
    second.Close();
    EXPECT_FALSE(IsGazeCrossDrawingStarted());

    // The next first window starts it again, and draws.
    ASSERT_NE(Open(second, secondTitle, kGreen), nullptr);
    EXPECT_TRUE(IsGazeCrossDrawingStarted());
    second.Close();
}

TEST_F(GazeCrossWindowTest, KeepingOnTopRaisesTheCrossAboveOtherTopmostWindows)
{
    OpenedCross shown(" Weighted Gaze Point", kBlue);
    ASSERT_NE(shown.window, nullptr);
    const PlainWindow other(RGB(10, 20, 30), WS_EX_TOPMOST, {0, 0, 80, 80});
    ASSERT_TRUE(Eventually(
        [&]
        {
            SetWindowPos(other.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return IsAbove(other.Handle(), shown.window);
        }))
        << "the other window is not on top";

    shown.cross.KeepOnTop();
    EXPECT_TRUE(Eventually([&] { return IsAbove(shown.window, other.Handle()); })) << "the cross is not raised";
    shown.cross.Close();
}

namespace
{
// A hook on a window thread that holds it, inside its message loop, until the test lets it go.
struct HeldThread
{
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~HeldThread()
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
};
HeldThread* g_held = nullptr;

LRESULT CALLBACK HoldOnMessage(int code, WPARAM wParam, LPARAM lParam)
{
    SetEvent(g_held->entered);
    WaitForSingleObject(g_held->release, INFINITE);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace

TEST_F(GazeCrossWindowTest, AStuckWindowHoldsUpNoCallAndClosesItselfOnceItGoesOnAfterItsOwnerIsGone)
{
    HeldThread held;
    g_held = &held;
    const std::string title = UniqueTitle(" Weighted Gaze Point");
    auto cross = std::make_unique<GazeCrossWindow>(title, kBlue.red, kBlue.green, kBlue.blue);
    const HWND window = Open(*cross, title, kBlue);
    ASSERT_NE(window, nullptr);
    const DWORD threadId = GetWindowThreadProcessId(window, nullptr);
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    ASSERT_NE(thread, nullptr);
    const HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, HoldOnMessage, nullptr, threadId);
    ASSERT_NE(hook, nullptr);
    cross->KeepOnTop();
    ASSERT_EQ(WaitForSingleObject(held.entered, 10'000), WAIT_OBJECT_0);

    // Each call gives up on the window instead of waiting for it.
    const auto start = Clock::now();
    cross->Show();
    cross->Hide();
    cross->MoveToPercent(50.0, 50.0);
    EXPECT_LT(Clock::now() - start, 1s);
    cross->Close();
    EXPECT_TRUE(cross->IsRunning());
    cross.reset();
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Once let go, the thread finds the close request and ends cleanly, with the state that it still shares.
    SetEvent(held.release);
    EXPECT_EQ(WaitForSingleObject(thread, 10'000), WAIT_OBJECT_0);
    UnhookWindowsHookEx(hook);
    CloseHandle(thread);
    g_held = nullptr;
    EXPECT_FALSE(IsWindow(window));
}

// A hundred windows in turn need a quiet machine to close within their time: runs alone.
using GazeCrossWindowCycleSerial = GazeCrossWindowTest;

TEST_F(GazeCrossWindowCycleSerial, OpeningAndClosingAHundredTimesLeaksNoThreadHandleOrGdiObject)
{
    const std::string title = UniqueTitle(" Weighted Gaze Point");
    GazeCrossWindow cross(title, kBlue.red, kBlue.green, kBlue.blue);
    const auto openAndClose = [&](int i)
    {
        ASSERT_TRUE(cross.Start()) << "window " << i;
        // Painted once; read without a device context of the test's own, which the window system would cache.
        ASSERT_TRUE(Eventually(
            [&]
            {
                const HWND window = FindCross(title);
                return window != nullptr && IsWindowVisible(window) && !GetUpdateRect(window, nullptr, FALSE);
            }))
            << "window " << i;
        cross.KeepOnTop();
        cross.MoveToPercent(i, 100 - i);
        cross.Hide();
        cross.Show();
        cross.Close();
        ASSERT_FALSE(cross.IsRunning()) << "window " << i;
    };
    // The first window sets up what the process and its thread keep for all later ones.
    openAndClose(0);
    const test::ProcessResources before = test::CountProcessResources();
    for (int i = 1; i <= 100 && !HasFatalFailure(); ++i)
        openAndClose(i);
    // A few GDI objects come and go with the window system's own caches; a leak would leave one per window.
    constexpr uint32_t kSlack = 5;
    const test::ProcessResources after = test::CountProcessResources();
    EXPECT_TRUE(test::HoldsNoMoreThan(after, before, kSlack)) << "before: " << before << "; after: " << after;
}

// Under Wine a window of another process that goes away hands the foreground to the topmost window below it,
// whatever its styles, a cross among them: runs alone.
TEST(GazeCrossWindowForegroundSerial, ANewCrossDoesNotBecomeTheForegroundWindow)
{
    const std::string title = UniqueTitle(" Weighted Gaze Point");
    GazeCrossWindow cross(title, kBlue.red, kBlue.green, kBlue.blue);
    const HWND window = Open(cross, title, kBlue);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(GetForegroundWindow(), window);
    cross.Close();
    EXPECT_TRUE(ListedGazeCrossWindows().empty());
}

// Reads the screen, which the windows of other tests would cover: runs alone.
TEST(GazeCrossWindowScreenSerial, TheKeyColourLetsTheWindowBelowShowThroughAndTheCrossCoversIt)
{
    constexpr COLORREF kBelow = RGB(200, 40, 160);
    const PlainWindow below(kBelow, 0, {0, 0, 200, 200});
    ASSERT_TRUE(Eventually([&] { return ScreenPixel(100, 100) == kBelow; }));

    const std::string title = UniqueTitle(" Weighted Gaze Point");
    GazeCrossWindow cross(title, kBlue.red, kBlue.green, kBlue.blue);
    ASSERT_TRUE(cross.Start());
    HWND window = nullptr;
    ASSERT_TRUE(Eventually(
        [&]
        {
            window = FindCross(title);
            return window != nullptr && IsDrawn(window, kBlue.Ref());
        }));
    // The client area starts inside the one-pixel border; the horizontal line runs through its middle.
    const int lineY = 1 + ClientSize(window).cy / 2;
    // The screen follows the window a little later.
    EXPECT_TRUE(Eventually(
        [&]
        { return ScreenPixel(10, lineY) != kBelow && ScreenPixel(8, 8) == kBelow && ScreenPixel(40, 40) == kBelow; }))
        << std::hex << ScreenPixel(10, lineY) << ", " << ScreenPixel(8, 8) << ", " << ScreenPixel(40, 40);
    cross.Close();
    EXPECT_TRUE(ListedGazeCrossWindows().empty());
}
} // namespace VDNB2
