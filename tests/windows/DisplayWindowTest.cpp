// The display window as a person sees it: pixels read back from the window, its title, its keys and wheel,
// and the placement it keeps across a close.
#include "windows/DisplayWindow.h"
#include "support/TempFolder.h"
#include "windows/DisplayLayout.h"
#include "windows/DisplayPlacement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <tlhelp32.h>

namespace VDNB2
{
namespace
{
using Clock = std::chrono::steady_clock;
/// Generous: under load, a process's first window takes Wine a while.
constexpr auto kDeadline = std::chrono::seconds(30);

constexpr uint32_t kImageSize = 240; // square, so the picture leaves black sides in the wider client area
constexpr uint8_t kTopBandGrey = 100;
constexpr uint32_t kTopBandRows = 40;
constexpr uint8_t kLeftGrey = 60;
constexpr uint8_t kRightGrey = 180;

constexpr COLORREF kLeftEyeColour = RGB(0x4D, 0xF7, 0xFF);
constexpr COLORREF kRightEyeColour = RGB(0xFE, 0x79, 0x01);
constexpr COLORREF kBlack = RGB(0, 0, 0);

bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + kDeadline;
    while (!condition())
    {
        if (Clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

COLORREF Grey(uint8_t level)
{
    return RGB(level, level, level);
}

/// Grey by region: a band across the top, the left half darker than the right below it.
uint8_t PatternGrey(uint32_t x, uint32_t y)
{
    if (y < kTopBandRows)
        return kTopBandGrey;
    return x < kImageSize / 2 ? kLeftGrey : kRightGrey;
}

struct Frame
{
    std::vector<uint8_t> pixels;
    FrameResultRecord record{};
};

Frame MakeFrame(uint32_t number, std::function<uint8_t(uint32_t, uint32_t)> grey = PatternGrey)
{
    Frame frame;
    frame.pixels.resize(kImageSize * kImageSize);
    for (uint32_t y = 0; y < kImageSize; ++y)
        for (uint32_t x = 0; x < kImageSize; ++x)
            frame.pixels[y * kImageSize + x] = grey(x, y);
    NBFrameRecord& r = frame.record.frame;
    r.pixels = frame.pixels.data();
    r.width = kImageSize;
    r.height = kImageSize;
    r.frameNumber = number;
    r.timeStamp = 40.0 * number; // 25 frames per second
    r.imageScale = 1.0f;
    r.leftEye.found = 1;
    r.leftEye.trackerEyeFlag = 1;
    r.leftEye.pupilX = 60;
    r.leftEye.pupilY = 150;
    r.leftEye.glint1X = 52;
    r.leftEye.glint1Y = 156;
    r.leftEye.glint2X = 68;
    r.leftEye.glint2Y = 156;
    r.rightEye = r.leftEye;
    r.rightEye.trackerEyeFlag = 0;
    r.rightEye.pupilX = 180;
    r.rightEye.glint1X = 172;
    r.rightEye.glint2X = 188;
    return frame;
}

std::string UniqueSerial(const char* name)
{
    return std::string(name) + "-" + std::to_string(GetCurrentProcessId());
}

HWND FindDisplayWindow(const std::string& serial)
{
    return FindWindowA(("Nimbra2_Display_Window_Class_" + serial).c_str(), nullptr);
}

/// Hands frames over until the window takes them; the window opens with the first.
HWND Open(DisplayWindow& display, const std::string& serial, Frame& frame)
{
    if (!WaitFor([&] { return display.Update(frame.record); }))
        return nullptr;
    return FindDisplayWindow(serial);
}

COLORREF PixelAt(HWND window, ClientPoint point)
{
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, point.x, point.y);
    ReleaseDC(window, dc);
    return colour;
}

/// Paints the window now and returns once it has painted. The paint is sent to the window's own thread: under
/// Wine a redraw that this thread asks for may return before that thread has painted (a few times in a hundred),
/// and a pixel read right after it would still show the picture before.
void PaintNow(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    SendMessageA(window, WM_PAINT, 0, 0);
}

/// The wheel message's first parameter for `steps` notches, no buttons held.
WPARAM WheelSteps(int steps)
{
    return static_cast<WPARAM>(static_cast<uint16_t>(steps * WHEEL_DELTA)) << 16;
}

RECT ClientArea(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

ClientRect PictureOf(HWND window, const DisplayView& view = {})
{
    const RECT client = ClientArea(window);
    return LayOutPicture(client.right, client.bottom, kImageSize, kImageSize, view, true).picture;
}

std::string TitleOf(HWND window)
{
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

/// A display window for a device of its own, opened on its first frame; `window` is null when none opened.
struct OpenedDisplay
{
    OpenedDisplay(const std::string& cacheFolder, const char* name, Frame first = MakeFrame(1))
        : serial(UniqueSerial(name)), display(cacheFolder, serial), frame(std::move(first)),
          window(Open(display, serial, frame))
    {
    }

    std::string serial;
    DisplayWindow display;
    Frame frame; ///< the frame that opened the window, its pixels still the window's to copy
    HWND window;
};

/// A point in the picture's right part, where the mirrored image's left half shows.
ClientPoint InLeftHalfOfImage(HWND window)
{
    return {PictureOf(window).left - 5, ClientArea(window).bottom * 3 / 4};
}

bool WaitForPixel(HWND window, ClientPoint point, COLORREF colour)
{
    return WaitFor([&] { return PixelAt(window, point) == colour; });
}

class DisplayWindowTest : public testing::Test
{
protected:
    std::string CacheFolder() const { return m_cache.Path() + "\\"; }
    std::string PlacementPath(const std::string& serial) const { return m_cache.File(serial + ".data"); }

    test::TempFolder m_cache;
};

TEST_F(DisplayWindowTest, ShowsTheMirroredPictureWithBlackSidesAndBothEyesMarked)
{
    const std::string serial = UniqueSerial("Picture");
    DisplayWindow display(CacheFolder(), serial);
    Frame frame = MakeFrame(1);
    EXPECT_FALSE(display.Update(frame.record)) << "the first frame only opens the window";
    const HWND window = Open(display, serial, frame);
    ASSERT_NE(window, nullptr);

    const RECT client = ClientArea(window);
    ASSERT_GT(client.right, client.bottom) << "a square picture leaves black sides";
    const ClientRect picture = PictureOf(window);
    const int32_t pictureLeft = picture.right + 1; // the leftmost column of the mirrored picture
    const int32_t pictureRight = picture.left;
    const int32_t pictureWidth = pictureRight - pictureLeft;
    const int32_t middle = client.bottom / 2;
    const int32_t below = client.bottom * 3 / 4;

    // The image's left half shows on the right: mirrored left to right, but not upside down.
    const ClientPoint leftHalfOfImage{pictureLeft + pictureWidth * 3 / 4, below};
    ASSERT_TRUE(WaitForPixel(window, leftHalfOfImage, Grey(kLeftGrey)));
    PaintNow(window); // a whole paint, marks included, before the pixels are read
    EXPECT_EQ(PixelAt(window, {pictureLeft + pictureWidth / 4, below}), Grey(kRightGrey));
    EXPECT_EQ(PixelAt(window, {pictureLeft + pictureWidth / 2, 2}), Grey(kTopBandGrey));
    EXPECT_EQ(PixelAt(window, {pictureLeft + 1, middle}), Grey(kRightGrey));
    EXPECT_EQ(PixelAt(window, {pictureRight - 1, middle}), Grey(kLeftGrey));
    for (const ClientPoint margin :
         {ClientPoint{0, 0}, ClientPoint{pictureLeft - 1, middle}, ClientPoint{client.right - 1, client.bottom - 1},
          ClientPoint{pictureRight + 1, middle}})
        EXPECT_EQ(PixelAt(window, margin), kBlack) << "margin at " << margin.x << ", " << margin.y;

    // The left eye (image x 60) shows right of the centre with an upright cross in its colour, the right eye
    // (image x 180) left of it with a diagonal one in the other colour.
    const int32_t size = (picture.bottom - picture.top) / 17;
    const ClientPoint left = MapToPicture(picture, kImageSize, kImageSize, 60, 150);
    const ClientPoint right = MapToPicture(picture, kImageSize, kImageSize, 180, 150);
    ASSERT_GT(left.x, client.right / 2);
    ASSERT_LT(right.x, client.right / 2);
    ASSERT_GE(size, 8);
    const int32_t arm = size / 2 - 2;
    EXPECT_EQ(PixelAt(window, left), kLeftEyeColour);
    EXPECT_EQ(PixelAt(window, {left.x, left.y - arm}), kLeftEyeColour);
    EXPECT_EQ(PixelAt(window, {left.x + arm, left.y}), kLeftEyeColour);
    EXPECT_EQ(PixelAt(window, {left.x + arm, left.y - arm}), Grey(kLeftGrey));
    EXPECT_EQ(PixelAt(window, right), kRightEyeColour);
    EXPECT_EQ(PixelAt(window, {right.x + arm, right.y - arm}), kRightEyeColour);
    EXPECT_EQ(PixelAt(window, {right.x - arm, right.y + arm}), kRightEyeColour);
    EXPECT_EQ(PixelAt(window, {right.x, right.y - arm}), Grey(kRightGrey));
    // A glint: image (52, 156) of the left eye.
    const ClientPoint glint = MapToPicture(picture, kImageSize, kImageSize, 52, 156);
    EXPECT_EQ(PixelAt(window, glint), kLeftEyeColour);
}

TEST_F(DisplayWindowTest, PaintsFromItsOwnCopyOfThePixels)
{
    OpenedDisplay opened(CacheFolder(), "OwnCopy");
    ASSERT_NE(opened.window, nullptr);
    const ClientPoint probe = InLeftHalfOfImage(opened.window);
    ASSERT_TRUE(WaitForPixel(opened.window, probe, Grey(kLeftGrey)));

    // The frame's buffer is refilled after the hand-over, as the next frame would; the window keeps what it got.
    std::fill(opened.frame.pixels.begin(), opened.frame.pixels.end(), uint8_t{7});
    PaintNow(opened.window);
    EXPECT_EQ(PixelAt(opened.window, probe), Grey(kLeftGrey));
}

TEST_F(DisplayWindowTest, TheTitleShowsTheFrameRateAndThePixelUnderTheMouse)
{
    OpenedDisplay opened(CacheFolder(), "Title");
    const HWND window = opened.window;
    ASSERT_NE(window, nullptr);
    for (uint32_t number = 2; number <= 12; ++number)
    {
        opened.frame.record.frame.frameNumber = number;
        opened.frame.record.frame.timeStamp = 40.0 * number;
        ASSERT_TRUE(opened.display.Update(opened.frame.record));
    }

    // Near the picture's left edge and in the top band: the image's right end, grey 100.
    const ClientRect picture = PictureOf(window);
    const ClientPoint mouse{picture.right + 11, 10};
    ASSERT_TRUE(WaitForPixel(window, mouse, Grey(kTopBandGrey))) << "painted";
    const ClientPoint pixel = ImagePixelAt(picture, kImageSize, kImageSize, mouse);
    ASSERT_GT(pixel.x, static_cast<int32_t>(kImageSize) * 9 / 10);
    ASSERT_LT(pixel.y, static_cast<int32_t>(kTopBandRows));
    const std::string expected = ": 25.0 fps: [" + std::to_string(pixel.x) + ", " + std::to_string(pixel.y) + "] (100)";
    PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(mouse.x, mouse.y));
    EXPECT_TRUE(WaitFor([&] { return TitleOf(window) == expected; })) << TitleOf(window);

    // Outside the picture: a pixel outside the image, grey 0.
    PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(picture.left + 20, 10));
    EXPECT_TRUE(WaitFor([&] { return TitleOf(window).ends_with("] (0)"); })) << TitleOf(window);
}

TEST_F(DisplayWindowTest, TheWheelZoomsAboutTheMouse)
{
    OpenedDisplay opened(CacheFolder(), "Zoom",
                         MakeFrame(1, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(10 + (x + y) % 200); }));
    const HWND window = opened.window;
    ASSERT_NE(window, nullptr);
    const RECT client = ClientArea(window);
    const ClientPoint sideMargin{5, client.bottom / 2};
    const ClientPoint mouse{client.right / 2 - 60, client.bottom / 3};
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const COLORREF shown = PixelAt(window, mouse);
            return shown == Grey(GetRValue(shown)) && GetRValue(shown) >= 10 && GetRValue(shown) < 210;
        }))
        << "painted";
    ASSERT_EQ(PixelAt(window, sideMargin), kBlack);

    auto pixelInTitle = [&]
    {
        const std::string title = TitleOf(window);
        return title.substr(title.find('['));
    };
    // Sent, so that the title is set when the call returns; the picture was painted above.
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(mouse.x, mouse.y));
    const std::string before = pixelInTitle();
    ASSERT_NE(before, "[0, 0] (0)");

    POINT screen{mouse.x, mouse.y};
    ClientToScreen(window, &screen);
    SendMessageA(window, WM_MOUSEWHEEL, WheelSteps(3), MAKELPARAM(screen.x, screen.y));
    PaintNow(window);
    EXPECT_NE(PixelAt(window, sideMargin), kBlack) << "zoomed 60 %, the picture fills the client area";
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(mouse.x, mouse.y));
    const std::string after = pixelInTitle();
    int bx = 0, by = 0, ax = 0, ay = 0;
    ASSERT_EQ(std::sscanf(before.c_str(), "[%d, %d]", &bx, &by), 2);
    ASSERT_EQ(std::sscanf(after.c_str(), "[%d, %d]", &ax, &ay), 2);
    EXPECT_NEAR(ax, bx, 1);
    EXPECT_NEAR(ay, by, 1);

    // Back out past the fitted size: only as far as the fitted picture.
    SendMessageA(window, WM_MOUSEWHEEL, WheelSteps(-5), MAKELPARAM(screen.x, screen.y));
    PaintNow(window);
    EXPECT_NE(PixelAt(window, sideMargin), kBlack) << "a turn below the fitted size is ignored";
    SendMessageA(window, WM_MOUSEWHEEL, WheelSteps(-3), MAKELPARAM(screen.x, screen.y));
    PaintNow(window);
    EXPECT_EQ(PixelAt(window, sideMargin), kBlack);
}

TEST_F(DisplayWindowTest, SpacePausesOnTheFirstFrameAfterItAndAgainResumes)
{
    OpenedDisplay opened(CacheFolder(), "Pause");
    const HWND window = opened.window;
    DisplayWindow& display = opened.display;
    ASSERT_NE(window, nullptr);
    const ClientPoint probe = InLeftHalfOfImage(window);
    ASSERT_TRUE(WaitForPixel(window, probe, Grey(kLeftGrey)));

    SendMessageA(window, WM_KEYDOWN, VK_SPACE, 1);
    Frame first = MakeFrame(2, [](uint32_t, uint32_t) { return uint8_t{20}; });
    Frame later = MakeFrame(3, [](uint32_t, uint32_t) { return uint8_t{220}; });
    EXPECT_TRUE(display.Update(first.record));
    EXPECT_TRUE(display.Update(later.record));
    EXPECT_TRUE(WaitForPixel(window, probe, Grey(20)));
    PaintNow(window);
    EXPECT_EQ(PixelAt(window, probe), Grey(20)) << "later frames are not shown while paused";

    SendMessageA(window, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30)); // held down: an auto-repeat
    EXPECT_TRUE(display.Update(later.record));
    PaintNow(window);
    EXPECT_EQ(PixelAt(window, probe), Grey(20));

    SendMessageA(window, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(display.Update(later.record));
    EXPECT_TRUE(WaitForPixel(window, probe, Grey(220)));
}

TEST_F(DisplayWindowTest, DigitKeysSetTheDisplayScaleOnTheirFirstPress)
{
    Frame frame = MakeFrame(1);
    frame.record.frame.imageScale = 2.0f;
    OpenedDisplay opened(CacheFolder(), "Digits", std::move(frame));
    const HWND window = opened.window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DisplayWindow::DisplayScale(), 2.0f) << "taken from the frame that opened the window";

    SendMessageA(window, WM_KEYDOWN, '7', 1);
    EXPECT_EQ(DisplayWindow::DisplayScale(), 7.0f);
    SendMessageA(window, WM_KEYDOWN, '3', 1 | (1 << 30));
    EXPECT_EQ(DisplayWindow::DisplayScale(), 7.0f) << "an auto-repeat changes nothing";
    SendMessageA(window, WM_KEYDOWN, '/', 1);
    SendMessageA(window, WM_KEYDOWN, 'A', 1);
    EXPECT_EQ(DisplayWindow::DisplayScale(), 7.0f);
    SendMessageA(window, WM_KEYDOWN, '0', 1);
    EXPECT_EQ(DisplayWindow::DisplayScale(), 0.0f);
}

RECT WindowArea(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    return area;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(DisplayWindowTest, KeepsItsPlacementAndScaleAcrossACloseAndForTheNextNewDevice)
{
    const std::string serial = UniqueSerial("Place");
    const RECT moved{26, 150, 526, 510}; // x = 26 is the byte 0x1A
    {
        DisplayWindow display(CacheFolder(), serial);
        Frame frame = MakeFrame(1);
        const HWND window = Open(display, serial, frame);
        ASSERT_NE(window, nullptr);
        SetWindowPos(window, nullptr, moved.left, moved.top, 500, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(WaitFor([&] { return SameRect(WindowArea(window), moved); }));
        SendMessageA(window, WM_KEYDOWN, '4', 1);
        display.Close();
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    }
    const auto stored = test::ReadFileBytes(PlacementPath(serial));
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(stored->size(), kPlacementFileSize);
    EXPECT_EQ(stored, test::ReadFileBytes(m_cache.File("LastDisplayWindow.data")));

    for (const std::string& again : {serial, UniqueSerial("NewDevice")})
    {
        SCOPED_TRACE(again);
        DisplayWindow display(CacheFolder(), again);
        Frame frame = MakeFrame(1);
        frame.record.frame.imageScale = 1.0f;
        const HWND window = Open(display, again, frame);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(WaitFor([&] { return SameRect(WindowArea(window), moved); }));
        EXPECT_TRUE(WaitFor([] { return DisplayWindow::DisplayScale() == 4.0f; }))
            << "the stored scale wins over the frame's";
    }
}

TEST_F(DisplayWindowTest, WithoutACacheFolderItKeepsItsPlacementNowhere)
{
    const std::string serial = UniqueSerial("NoCache");
    {
        DisplayWindow display("", serial);
        Frame frame = MakeFrame(1);
        const HWND window = Open(display, serial, frame);
        ASSERT_NE(window, nullptr);
        display.Close();
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    }
    // Not in the current folder either.
    for (const std::string& name : {serial + ".data", std::string("LastDisplayWindow.data")})
    {
        EXPECT_FALSE(test::FileExists(name)) << name;
        DeleteFileA(name.c_str());
    }
}

TEST_F(DisplayWindowTest, OpensCascadedAndSurvivesADamagedPlacementFile)
{
    const std::string first = UniqueSerial("CascadeA");
    const std::string second = UniqueSerial("CascadeB");
    const std::string third = UniqueSerial("CascadeC");
    ASSERT_TRUE(test::WriteFileBytes(PlacementPath(first), std::string("\x1a\x0d\x0a\x01", 4)));
    ASSERT_TRUE(test::WriteFileBytes(PlacementPath(second), std::string(kPlacementRecordSize - 1, '\xff')));
    ASSERT_TRUE(test::WriteFileBytes(PlacementPath(third), std::string(kPlacementFileSize, '\xff')));
    DisplayWindow displayA(CacheFolder(), first);
    DisplayWindow displayB(CacheFolder(), second);
    DisplayWindow displayC(CacheFolder(), third);
    Frame frame = MakeFrame(1);
    const HWND windowA = Open(displayA, first, frame);
    ASSERT_NE(windowA, nullptr);
    const HWND windowB = Open(displayB, second, frame);
    ASSERT_NE(windowB, nullptr);
    const RECT a = WindowArea(windowA);
    EXPECT_EQ(a.left % 30, 0);
    EXPECT_EQ(a.left, a.top);
    EXPECT_EQ(a.right - a.left, 640);
    EXPECT_EQ(a.bottom - a.top, 480);
    const RECT b = WindowArea(windowB);
    EXPECT_EQ(b.left, a.left + 30) << "each window opens 30 pixels further down and right";
    EXPECT_EQ(b.top, a.top + 30);
    EXPECT_EQ(b.right - b.left, 640);

    // Garbage of a whole file's length is applied as it stands; the window lives on.
    const HWND windowC = Open(displayC, third, frame);
    ASSERT_NE(windowC, nullptr);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(windowC, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_TRUE(displayC.Update(frame.record));
}

TEST_F(DisplayWindowTest, AMinimisedWindowAndAnEmptyImageCauseNoHarm)
{
    OpenedDisplay opened(CacheFolder(), "Empty");
    const HWND window = opened.window;
    DisplayWindow& display = opened.display;
    Frame& frame = opened.frame;
    ASSERT_NE(window, nullptr);

    ShowWindow(window, SW_MINIMIZE);
    for (uint32_t number = 2; number < 6; ++number)
    {
        frame.record.frame.frameNumber = number;
        EXPECT_TRUE(display.Update(frame.record));
    }
    PaintNow(window);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    SendMessageA(window, WM_MOUSEWHEEL, WheelSteps(1), MAKELPARAM(corner.x, corner.y));
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    ShowWindow(window, SW_RESTORE);

    FrameResultRecord empty{};
    empty.frame.frameNumber = 7;
    EXPECT_TRUE(display.Update(empty));
    FrameResultRecord noPixels = frame.record;
    noPixels.frame.pixels = nullptr;
    EXPECT_TRUE(display.Update(noPixels));
    PaintNow(window);
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(WaitFor([&] { return TitleOf(window).ends_with("(0)"); })) << TitleOf(window);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0) << "still answers";
    EXPECT_TRUE(display.Update(frame.record));
}

TEST_F(DisplayWindowTest, ItsCloseMessagesEndTheWindowAndTheNextFrameOpensItAgain)
{
    const std::string serial = UniqueSerial("Reopen");
    DisplayWindow display(CacheFolder(), serial);
    Frame frame = MakeFrame(1);
    for (const UINT close : {UINT{WM_CLOSE}, UINT{WM_APP + 1}})
    {
        const HWND window = Open(display, serial, frame);
        ASSERT_NE(window, nullptr);
        PostMessageA(window, close, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
        EXPECT_FALSE(display.Update(frame.record));
    }
    EXPECT_NE(Open(display, serial, frame), nullptr);
}

TEST_F(DisplayWindowTest, AWindowClosedBeforeItIsShownKeepsTheStoredPlacement)
{
    const std::string serial = UniqueSerial("EarlyClose");
    WindowPlacementRecord placement{kPlacementRecordSize, 0, SW_SHOWNORMAL, -1, -1, -1, -1, 210, 160, 710, 540};
    ASSERT_TRUE(WritePlacementFile(PlacementPath(serial), placement, 4.0f));
    // The close lands while the window is being made: found by its class, not yet shown.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        DisplayWindow display(CacheFolder(), serial);
        Frame frame = MakeFrame(1);
        ASSERT_FALSE(display.Update(frame.record));
        const auto end = Clock::now() + kDeadline;
        while (FindDisplayWindow(serial) == nullptr && Clock::now() < end)
            std::this_thread::yield();
        display.Close();
        ASSERT_TRUE(WaitFor([&] { return FindDisplayWindow(serial) == nullptr; }));
        const auto stored = ReadPlacementFile(PlacementPath(serial));
        ASSERT_TRUE(stored.has_value() && stored->placement.has_value());
        const WindowPlacementRecord& kept = *stored->placement;
        EXPECT_EQ(kept.normalLeft, placement.normalLeft);
        EXPECT_EQ(kept.normalTop, placement.normalTop);
        EXPECT_EQ(stored->displayScale, 4.0f);
    }
}

int ThreadsOfThisProcess()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

struct Resources
{
    int threads;
    DWORD handles;
    DWORD gdiObjects;
    DWORD userObjects;
};

/// Wine counts no GDI, user or kernel objects (it reports 0 for each); there only the threads tell.
Resources CountResources()
{
    Resources counted{ThreadsOfThisProcess(), 0, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                      GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)};
    GetProcessHandleCount(GetCurrentProcess(), &counted.handles);
    return counted;
}

/// A hundred windows taking the activation in turn slow down every other process's windows; so this runs alone.
class DisplayWindowCycleSerial : public DisplayWindowTest
{
};

TEST_F(DisplayWindowCycleSerial, OpeningAndClosingAHundredTimesLeavesNothingBehind)
{
    const std::string serial = UniqueSerial("Hundred");
    Frame frame = MakeFrame(1);
    {
        // The first window of a process loads what stays loaded.
        DisplayWindow display(CacheFolder(), serial);
        ASSERT_NE(Open(display, serial, frame), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] { return FindDisplayWindow(serial) == nullptr; }));
    const Resources before = CountResources();
    for (int round = 0; round < 100; ++round)
    {
        DisplayWindow display(CacheFolder(), serial);
        ASSERT_NE(Open(display, serial, frame), nullptr) << "round " << round;
        if (round % 2 == 0)
            display.Close();
    }
    Resources after{};
    const bool settled = WaitFor(
        [&]
        {
            after = CountResources();
            return after.threads <= before.threads && after.handles <= before.handles &&
                   after.gdiObjects <= before.gdiObjects && after.userObjects <= before.userObjects;
        });
    EXPECT_TRUE(settled) << "threads " << before.threads << " -> " << after.threads << ", handles " << before.handles
                         << " -> " << after.handles << ", GDI objects " << before.gdiObjects << " -> "
                         << after.gdiObjects << ", user objects " << before.userObjects << " -> " << after.userObjects;
}

/// Blocks the window thread when it sets its title, which it does while painting with the record locked.
class TitleBlocker
{
public:
    explicit TitleBlocker(HWND window) : m_window(window)
    {
        s_active = this;
        m_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TitleBlocker::Procedure)));
    }
    ~TitleBlocker() { Release(); }

    void Arm() { m_armed.store(true); }
    bool WaitUntilBlocked()
    {
        return WaitFor([&] { return m_blocked.load(); });
    }
    void Release() { SetEvent(m_release); }
    /// The previous procedure, to be called by the blocked thread once released.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        TitleBlocker* self = s_active;
        if (message == WM_SETTEXT && self->m_armed.exchange(false))
        {
            self->m_blocked.store(true);
            WaitForSingleObject(self->m_release, 20000);
        }
        return CallWindowProcA(self->m_previous, window, message, wParam, lParam);
    }

private:
    static inline TitleBlocker* s_active = nullptr;
    HWND m_window;
    WNDPROC m_previous = nullptr;
    HANDLE m_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_blocked{false};
};

/// A stuck window stalls every process that activates a window meanwhile, as the system asks the stuck one to
/// let go of the activation; so this runs alone.
class DisplayWindowStuckSerial : public DisplayWindowTest
{
};

TEST_F(DisplayWindowStuckSerial, AStuckWindowHoldsFramesUpNoLongerThanItsTimeOuts)
{
    const std::string serial = UniqueSerial("Stuck");
    TitleBlocker* blocker = nullptr;
    HWND window = nullptr;
    {
        DisplayWindow display(CacheFolder(), serial);
        Frame frame = MakeFrame(1);
        window = Open(display, serial, frame);
        ASSERT_NE(window, nullptr);
        blocker = new TitleBlocker(window); // outlives the display window: the window thread still uses it
        blocker->Arm();
        PostMessageA(window, WM_APP + 3, 0, 0);
        ASSERT_TRUE(blocker->WaitUntilBlocked());

        const auto start = Clock::now();
        EXPECT_FALSE(display.Update(frame.record)) << "the record stays locked by the stuck paint";
        display.Close();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(waited.count(), 5000) << "two waits of a second each, not a hang";
        EXPECT_TRUE(IsWindow(window));
    }
    // The owner is gone while the window thread still runs; once free, it paints, closes and ends soundly.
    blocker->Release();
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    EXPECT_TRUE(test::ReadFileBytes(PlacementPath(serial)).has_value()) << "the closing window stored its place";
    if (!IsWindow(window))
        delete blocker;
}
} // namespace
} // namespace VDNB2
