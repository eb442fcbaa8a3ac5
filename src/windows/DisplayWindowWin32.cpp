/*
 * Runs the display window across two threads. The owner's thread calls Update, which opens the
 * window when there is none, copies each frame into a shared DisplayKind under its record lock and
 * posts a redraw. The window thread handles the messages: it paints the latest copy, keeps zoom
 * and cursor, and loads and stores the placement. Closing goes through an atomic flag plus a
 * posted message, so it also works while the window is still being created. Pause and display
 * scale are process-wide atomics that every window reads or sets.
 */
#include "core/CacheFolders.h"
#include "core/MutexGuard.h"
#include "platform/Mutex.h"
#include "platform/Window.h"
#include "windows/DisplayImage.h"
#include "windows/DisplayLayout.h"
#include "windows/DisplayPlacement.h"
#include "windows/DisplayTitle.h"
#include "windows/DisplayWindow.h"

#include <atomic>
#include <cstring>
#include <windows.h>

namespace VDNB2
{
namespace
{
// Numbers from WM_APP up are left to applications, so these clash with no system message. Posting
// lets another thread have work done on the window's thread; DestroyWindow works only on the
// thread that created the window.
constexpr UINT kCloseMessage = WM_APP + 1;
constexpr UINT kRaiseMessage = WM_APP + 2;
constexpr UINT kRedrawMessage = WM_APP + 3;

/// Every wait on a lock of the window, and the owner's wait for the window thread to end.
constexpr uint32_t kLockTimeoutMs = 1000;
constexpr uint32_t kCloseTimeoutMs = 1000;

constexpr int32_t kCascadeStep = 30;
constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
constexpr double kTitleIntervalMs = 250.0;
constexpr int kWheelStep = WHEEL_DELTA;
/// Bit 30 of a key message's parameter: the key was down already, the message is an auto-repeat.
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
// The virtual key codes of the digit row equal the characters '0' to '9'. The numeric keypad's
// digits have codes of their own and fall outside this range.
constexpr WPARAM kFirstDigitKey = '0';
constexpr WPARAM kLastDigitKey = '9';

constexpr COLORREF kRightEyeColour = RGB(0xFE, 0x79, 0x01);
constexpr COLORREF kLeftEyeColour = RGB(0x4D, 0xF7, 0xFF);

constexpr char kClassNamePrefix[] = "Nimbra2_Display_Window_Class_";
constexpr char kLastPlacementName[] = "LastDisplayWindow.data";
constexpr char kPlacementExtension[] = ".data";

constexpr int kGreyLevels = 256;

// Shared by every display window of the process.
std::atomic<bool> g_paused{false};
// The last writer wins: Update on opening, then a placement file if it holds a scale, then the
// digit keys.
std::atomic<float> g_displayScale{1.0f};
/// Windows opened so far; each new one opens a cascade step further down and right.
std::atomic<int32_t> g_openedCount{0};

/// A GDI object that deletes itself.
template <class Handle> class GdiObject
{
public:
    explicit GdiObject(Handle handle = nullptr) : m_handle(handle) {}
    ~GdiObject()
    {
        if (m_handle != nullptr)
            DeleteObject(m_handle);
    }
    // A copy would delete the same handle a second time.
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    Handle Get() const { return m_handle; }

private:
    Handle m_handle;
};

struct GreyPalette
{
    WORD version;
    WORD entryCount;
    PALETTEENTRY entries[kGreyLevels];
};

// Handed to StretchDIBits through a cast to BITMAPINFO, so the colour table must follow the header
// directly.
struct GreyBitmapInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD colours[kGreyLevels];
};

// Maps index i to grey level i, for displays that show colours through a palette. The caller owns
// the returned handle.
HPALETTE MakeGreyPalette()
{
    GreyPalette palette{};
    // The version number GDI requires in a logical palette.
    palette.version = 0x300;
    palette.entryCount = kGreyLevels;
    for (int i = 0; i < kGreyLevels; ++i)
    {
        const auto level = static_cast<BYTE>(i);
        palette.entries[i] = {level, level, level, 0};
    }
    // The system's palette record is this layout with room for one entry declared.
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

// Describes 8-bit pixels whose value is an index into a table of greys, so a pixel of 87 shows as
// (87, 87, 87). Width and height stay 0 here; Paint fills them in for the image at hand.
GreyBitmapInfo MakeGreyBitmapInfo()
{
    GreyBitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = kGreyLevels;
    for (int i = 0; i < kGreyLevels; ++i)
    {
        const auto level = static_cast<BYTE>(i);
        info.colours[i] = {level, level, level, 0};
    }
    return info;
}

WindowPlacementRecord ToRecord(const WINDOWPLACEMENT& placement)
{
    // Filled by position, so the order must be that of WindowPlacementRecord's members. Two
    // swapped coordinates would still compile and end up in the file.
    return {placement.length,
            placement.flags,
            placement.showCmd,
            placement.ptMinPosition.x,
            placement.ptMinPosition.y,
            placement.ptMaxPosition.x,
            placement.ptMaxPosition.y,
            placement.rcNormalPosition.left,
            placement.rcNormalPosition.top,
            placement.rcNormalPosition.right,
            placement.rcNormalPosition.bottom};
}

WINDOWPLACEMENT FromRecord(const WindowPlacementRecord& record)
{
    WINDOWPLACEMENT placement{};
    placement.length = record.length;
    placement.flags = record.flags;
    placement.showCmd = record.showCommand;
    placement.ptMinPosition = {record.minimizedX, record.minimizedY};
    placement.ptMaxPosition = {record.maximizedX, record.maximizedY};
    placement.rcNormalPosition = {record.normalLeft, record.normalTop, record.normalRight, record.normalBottom};
    return placement;
}
static_assert(sizeof(WINDOWPLACEMENT) == kPlacementRecordSize);

ClientPoint MessagePoint(LPARAM lParam)
{
    // Signed: a point left of or above the client area is negative.
    return {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

/// A file of the cache folder; none without a cache folder.
std::string InCacheFolder(const std::string& cacheFolder, const std::string& name)
{
    return cacheFolder.empty() ? std::string() : cacheFolder + name;
}

/// The window's side: everything its procedure uses. The window thread shares it with the owner, so it lives
/// until both are done with it.
class DisplayKind final : public platform::WindowKind
{
public:
    // Without a cache folder the placement is kept nowhere: an empty path opens no file.
    DisplayKind(const std::string& cacheFolder, const std::string& serialNumber)
        : m_serialNumber(serialNumber), m_className(kClassNamePrefix + serialNumber),
          m_devicePlacementPath(InCacheFolder(cacheFolder, SafeFileName(serialNumber) + kPlacementExtension)),
          m_lastPlacementPath(InCacheFolder(cacheFolder, kLastPlacementName)), m_palette(MakeGreyPalette()),
          m_bitmapInfo(MakeGreyBitmapInfo()), m_rightEyePen(CreatePen(PS_SOLID, 0, kRightEyeColour)),
          m_leftEyePen(CreatePen(PS_SOLID, 0, kLeftEyeColour))
    {
    }

    bool Prepare(platform::WindowDescription& description) override;
    void Created(platform::WindowHandle window) override;
    intptr_t HandleMessage(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    /// The owner's part of handing a frame over; `window` is the open window.
    bool TakeFrame(const FrameResultRecord& record, platform::WindowHandle window);

    // True before the first window too: Update clears it when it wants one. Both threads set it,
    // hence atomic.
    std::atomic<bool> m_closing{true};
    bool m_placementLoaded = false; ///< cleared by the owner only while no window thread runs

private:
    LRESULT OnPaint(HWND window);
    void Paint(HWND window, HDC dc);
    void DrawMarks(HDC dc, const NBEyeRecord& eye, HPEN pen);
    void UpdateTitle(HWND window);
    LRESULT OnKey(WPARAM key, LPARAM flags);
    void OnMouseMove(HWND window, ClientPoint mouse);
    void OnWheel(HWND window, WPARAM wParam, LPARAM lParam);
    bool LoadPlacement(HWND window);
    void StorePlacement(HWND window);

    const std::string m_serialNumber;
    const std::string m_className;
    const std::string m_devicePlacementPath;
    const std::string m_lastPlacementPath;
    const GdiObject<HPALETTE> m_palette;
    GreyBitmapInfo m_bitmapInfo; ///< window thread
    const GdiObject<HPEN> m_rightEyePen;
    const GdiObject<HPEN> m_leftEyePen;

    platform::Mutex m_recordMutex;
    FrameResultRecord m_record{}; ///< guarded by m_recordMutex; its pixel pointer is not used
    DisplayImage m_image;         ///< guarded by m_recordMutex

    // The owner's thread.
    bool m_frozen = false; ///< the paused frame has been taken
    FrameRateSampler m_sampler;
    FrameRateHistory m_history;

    // The window thread.
    /// The current window has been shown, and so placed from the stored placement; a window closed before that
    /// has no placement of its own to store.
    bool m_shown = false;
    // In the frames' time stamps, not the system clock.
    double m_lastTitleTime = 0.0;
    std::string m_frameRateText;
    // Prepare leaves it alone, so a window opened again on this object keeps its zoom.
    DisplayView m_view;
    // The rectangle of the latest paint, which the mouse handlers map through. It has no area
    // before the first paint, so the cursor then maps to (0, 0) and the wheel does nothing.
    ClientRect m_picture;
    // In image pixels, not client pixels; it may lie outside the image.
    ClientPoint m_cursor;
};

bool DisplayKind::Prepare(platform::WindowDescription& description)
{
    // fetch_add returns the count before this window, so the first opens at (0, 0) and the third
    // at (60, 60).
    const int32_t opened = g_openedCount.fetch_add(1);
    // An earlier window on this object may have left it true, and WM_DESTROY would then store a
    // placement for a window that never appeared.
    m_shown = false;
    description.className = m_className;
    description.classStyle = CS_HREDRAW | CS_VREDRAW | CS_NOCLOSE;
    description.cursor = platform::WindowCursor::Arrow;
    description.style = WS_OVERLAPPEDWINDOW;
    description.title = m_serialNumber;
    description.x = kCascadeStep * opened;
    description.y = kCascadeStep * opened;
    description.width = kDefaultWidth;
    description.height = kDefaultHeight;
    return true;
}

void DisplayKind::Created(platform::WindowHandle window)
{
    const auto hwnd = static_cast<HWND>(window);
    // An owner that closed before the window existed found nothing to post to; the window goes at once.
    if (m_closing.load())
    {
        DestroyWindow(hwnd);
        return;
    }
    m_shown = true;
    // Showing the window sends WM_SHOWWINDOW, where the stored placement is loaded.
    ShowWindow(hwnd, SW_SHOWNORMAL);
}

// While paused, the first frame is still taken and the later ones are dropped with true, as the
// window is fine. Returns false only when the lock cannot be had; m_frozen is then unchanged, so
// the next frame is tried again.
bool DisplayKind::TakeFrame(const FrameResultRecord& record, platform::WindowHandle window)
{
    const bool paused = g_paused.load();
    if (paused && m_frozen)
        return true;
    if (!paused)
    {
        m_frozen = false;
        // Not sampled while paused. The first sample afterwards spans the whole pause in both
        // frames and time: 150 frames in 5,000 ms still give 30.
        if (const auto sample = m_sampler.Next(record.frame.timeStamp, record.frame.frameNumber))
            m_history.Push(*sample);
    }
    {
        // Record and image change under one lock, so a paint never draws the marks of one frame
        // over the picture of another.
        const MutexGuard guard(m_recordMutex, kLockTimeoutMs);
        if (!guard)
            return false;
        m_record = record;
        // The caller's pixels are valid only during this call. The copy below reads them through
        // `record`, whose pointer is untouched.
        m_record.frame.pixels = nullptr;
        m_image.CopyFrom(record.frame.pixels, record.frame.width, record.frame.height);
    }
    m_frozen = paused;
    platform::PostWindowMessage(window, kRedrawMessage, 0, 0);
    return true;
}

intptr_t DisplayKind::HandleMessage(platform::WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const auto window = static_cast<HWND>(handle);
    switch (message)
    {
    case kCloseMessage:
        DestroyWindow(window);
        return 0;
    case kRaiseMessage:
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    case kRedrawMessage:
        // Only marks the window as needing paint. Several requests before the next WM_PAINT merge
        // into one paint of the newest frame.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE);
        return 0;
    case WM_PAINT:
        return OnPaint(window);
    case WM_ERASEBKGND:
        // Claims the background is erased. Picture and margins cover the whole client area, and
        // erasing first would flicker.
        return 1;
    case WM_KEYDOWN:
        return OnKey(wParam, lParam);
    case WM_MOUSEMOVE:
        OnMouseMove(window, MessagePoint(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(window, wParam, lParam);
        return 0;
    case WM_SHOWWINDOW:
        // Only when the window goes from hidden to shown. LoadPlacement sets m_placementLoaded
        // before SetWindowPlacement, which may itself show the window and bring this message back.
        if (wParam != 0 && !m_placementLoaded && IsWindowVisible(window) == FALSE && LoadPlacement(window))
            return 0;
        break;
    case WM_CLOSE:
        // Set before destroying, so that Update on the other thread stops handing over frames.
        m_closing.store(true);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // The last moment to ask for the placement, as the window still exists during WM_DESTROY.
        if (m_shown)
            StorePlacement(window);
        m_closing.store(true);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT DisplayKind::OnPaint(HWND window)
{
    // The default procedure validates the window here and below. Returning without that would make
    // Windows send WM_PAINT again and again.
    if (GetUpdateRect(window, nullptr, FALSE) == FALSE)
        return DefWindowProcA(window, WM_PAINT, 0, 0);
    // Held through all of Paint, which reads record and image. Paint calls UpdateTitle, which
    // locks the same mutex on this thread, so the mutex must let its owner in again.
    const MutexGuard guard(m_recordMutex, kLockTimeoutMs);
    if (!guard || !m_image.HasImage())
        return DefWindowProcA(window, WM_PAINT, 0, 0);
    PAINTSTRUCT paint;
    if (HDC dc = BeginPaint(window, &paint))
    {
        Paint(window, dc);
        EndPaint(window, &paint);
    }
    return 0;
}

// Draws margins, then picture, then marks, each over the one before. The caller must hold
// m_recordMutex and have checked that there is an image.
void DisplayKind::Paint(HWND window, HDC dc)
{
    HPALETTE previousPalette = nullptr;
    // GetDeviceCaps gives -1 for devices of more than 8 bits per pixel, which need no palette.
    if (GetDeviceCaps(dc, NUMCOLORS) != -1)
    {
        previousPalette = SelectPalette(dc, m_palette.Get(), FALSE);
        RealizePalette(dc);
    }
    const uint32_t iw = m_image.Width();
    const uint32_t ih = m_image.Height();
    m_bitmapInfo.header.biWidth = static_cast<LONG>(iw);
    // A negative height tells GDI that the rows run from top to bottom; a positive one would turn
    // the picture upside down.
    m_bitmapInfo.header.biHeight = -static_cast<LONG>(ih);
    UpdateTitle(window);

    RECT client;
    GetClientRect(window, &client);
    // Mirrored, so left is greater than right and the width passed to StretchDIBits is negative,
    // which makes GDI flip the picture. From left 640 to right 0 the width is -640.
    const PictureLayout layout = LayOutPicture(client.right, client.bottom, iw, ih, m_view, true);
    m_picture = layout.picture;

    const HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (const ClientRect& margin : layout.margins)
        Rectangle(dc, margin.left, margin.top, margin.right, margin.bottom);
    SelectObject(dc, previousBrush);

    // Drops rows and columns when shrinking, without combining them, so the greys shown are ones
    // the image holds.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, m_picture.left, m_picture.top, m_picture.right - m_picture.left, m_picture.bottom - m_picture.top,
                  0, 0, static_cast<int>(iw), static_cast<int>(ih), m_image.Rows(),
                  reinterpret_cast<const BITMAPINFO*>(&m_bitmapInfo), DIB_RGB_COLORS, SRCCOPY);

    // DrawMarks leaves its pen selected. The old one must go back before the context is released,
    // as GDI does not delete a pen that is still selected.
    const HGDIOBJ previousPen = GetCurrentObject(dc, OBJ_PEN);
    DrawMarks(dc, m_record.frame.leftEye, m_leftEyePen.Get());
    DrawMarks(dc, m_record.frame.rightEye, m_rightEyePen.Get());
    SelectObject(dc, previousPen);
    if (previousPalette != nullptr)
        SelectPalette(dc, previousPalette, FALSE);
}

void DisplayKind::DrawMarks(HDC dc, const NBEyeRecord& eye, HPEN pen)
{
    SelectObject(dc, pen);
    for (const Stroke& stroke : EyeMarkStrokes(eye, m_picture, m_image.Width(), m_image.Height()))
    {
        // LineTo leaves out the end point, just as a Stroke is defined.
        MoveToEx(dc, stroke.from.x, stroke.from.y, nullptr);
        LineTo(dc, stroke.to.x, stroke.to.y);
    }
}

// Called from Paint with the lock held and from OnMouseMove without it. The pixel text is renewed
// on every call, the rate only at intervals, so the figure stays readable.
void DisplayKind::UpdateTitle(HWND window)
{
    const MutexGuard guard(m_recordMutex, kLockTimeoutMs);
    if (!guard)
        return;
    const double timeStamp = m_record.frame.timeStamp;
    // With the last refresh at 1,000 ms, the first frame stamped later than 1,250 ms brings the
    // next. Until the first refresh the rate text is empty.
    if (timeStamp - m_lastTitleTime > kTitleIntervalMs)
    {
        m_lastTitleTime = timeStamp;
        m_frameRateText = FrameRateText(m_history.Mean());
    }
    const std::string cursorText = CursorText(m_cursor.x, m_cursor.y, m_image.GreyAt(m_cursor));
    SetWindowTextA(window, DisplayTitleText(m_frameRateText, cursorText).c_str());
}

LRESULT DisplayKind::OnKey(WPARAM key, LPARAM flags)
{
    // A held space bar would otherwise toggle the pause with every auto-repeat.
    if ((flags & kKeyWasDown) != 0)
        return 0;
    if (key == VK_SPACE)
    {
        // Toggled as one step: two windows pressed at once must not lose a press.
        bool paused = g_paused.load();
        // A failed exchange loads the current value into `paused`, so the next try inverts what is
        // really there.
        while (!g_paused.compare_exchange_weak(paused, !paused))
        {
        }
    }
    else if (key >= kFirstDigitKey && key <= kLastDigitKey)
        g_displayScale.store(static_cast<float>(key - kFirstDigitKey));
    return 0;
}

void DisplayKind::OnMouseMove(HWND window, ClientPoint mouse)
{
    {
        // Guards the image size, which the owner's thread may be changing. The block ends before
        // UpdateTitle, which takes the lock itself.
        const MutexGuard guard(m_recordMutex, kLockTimeoutMs);
        if (!guard)
            return;
        m_cursor = ImagePixelAt(m_picture, m_image.Width(), m_image.Height(), mouse);
    }
    UpdateTitle(window);
}

void DisplayKind::OnWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Whole notches, rounded toward zero: a delta of 120 gives 1, -240 gives -2 and 60 gives 0.
    const int steps = GET_WHEEL_DELTA_WPARAM(wParam) / kWheelStep;
    const ClientPoint screen = MessagePoint(lParam);
    POINT mouse{screen.x, screen.y};
    // WM_MOUSEWHEEL carries screen coordinates, unlike WM_MOUSEMOVE, while the zoom works in
    // client pixels.
    ScreenToClient(window, &mouse);
    RECT client;
    GetClientRect(window, &client);
    if (ZoomAbout(m_view, steps, m_picture, client.right, client.bottom, {mouse.x, mouse.y}))
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE);
}

// Tries the device's own file, then the one written by whichever window closed last, so a new
// device opens where that one was. False when neither opens; the flag then stays clear and the
// next showing tries again.
bool DisplayKind::LoadPlacement(HWND window)
{
    auto stored = ReadPlacementFile(m_devicePlacementPath);
    if (!stored)
        stored = ReadPlacementFile(m_lastPlacementPath);
    if (!stored)
        return false;
    m_placementLoaded = true;
    if (stored->displayScale)
        g_displayScale.store(*stored->displayScale);
    // A file that opened but was too short counts as loaded; the window then stays at its cascade
    // position.
    if (stored->placement)
    {
        const WINDOWPLACEMENT placement = FromRecord(*stored->placement);
        SetWindowPlacement(window, &placement);
    }
    SetActiveWindow(window);
    return true;
}

void DisplayKind::StorePlacement(HWND window)
{
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement) == FALSE)
        return;
    const float scale = g_displayScale.load();
    // A failed write is ignored, as the window is going either way; the next opening then uses
    // what the files hold.
    WritePlacementFile(m_devicePlacementPath, ToRecord(placement), scale);
    WritePlacementFile(m_lastPlacementPath, ToRecord(placement), scale);
}
} // namespace

// Ties the shared window data to the thread that runs it. `kind` must be declared before `thread`,
// because members are built in that order and the thread is built from it.
struct DisplayWindow::State
{
    State(const std::string& cacheFolder, const std::string& serialNumber)
        : kind(std::make_shared<DisplayKind>(cacheFolder, serialNumber)), thread(kind)
    {
    }

    const std::shared_ptr<DisplayKind> kind;
    platform::WindowThread thread;
};

DisplayWindow::DisplayWindow(const std::string& cacheFolder, const std::string& serialNumber)
    : m_state(std::make_shared<State>(cacheFolder, serialNumber))
{
}

DisplayWindow::~DisplayWindow()
{
    Close();
}

bool DisplayWindow::Update(const FrameResultRecord& record)
{
    DisplayKind& kind = *m_state->kind;
    platform::WindowThread& thread = m_state->thread;
    if (thread.Window() == nullptr)
    {
        // Repeated with each frame until the window exists, so the scale starts from the device's
        // own.
        g_displayScale.store(record.frame.imageScale);
        kind.m_closing.store(false);
        // A thread can run without a window while it is starting or ending. It is not started
        // twice, and m_placementLoaded is touched only when no window thread can be reading it.
        if (!thread.IsRunning())
        {
            kind.m_placementLoaded = false;
            thread.Start();
        }
    }
    // Asked again, since the window may have appeared meanwhile. Right after Start there is
    // usually none yet, and the frame is dropped with false.
    const platform::WindowHandle window = thread.Window();
    if (window == nullptr || kind.m_closing.load())
        return false;
    return kind.TakeFrame(record, window);
}

void DisplayWindow::Close()
{
    // Set before the message goes out: if there is no window yet to receive it, Created finds the
    // flag and destroys the window.
    m_state->kind->m_closing.store(true);
    m_state->thread.Close(kCloseMessage, kCloseTimeoutMs);
}

float DisplayWindow::DisplayScale()
{
    return g_displayScale.load();
}
} // namespace VDNB2
