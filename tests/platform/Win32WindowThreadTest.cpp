// The window thread that every kind of window runs on, with a real window under the test display.
#include "platform/Window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace VDNB2::platform
{
namespace
{
// Messages from WM_APP upwards are left to applications, so these cannot clash with the system's
// own.
constexpr uint32_t kClose = WM_APP + 1;
constexpr uint32_t kBlock = WM_APP + 9;

/// A kind that records what happens to it and can be made to hang in one message.
class RecordingKind : public WindowKind
{
public:
    // The counter belongs to the test and must outlive the kind, whose destructor adds to it.
    explicit RecordingKind(std::atomic<int>* destroyedKinds) : m_destroyedKinds(destroyedKinds) {}
    ~RecordingKind() override { m_destroyedKinds->fetch_add(1); }

    bool Prepare(WindowDescription& description) override
    {
        // The thread id keeps class names apart between threads that live at the same time; the
        // name is kept so that a test can look the class up after the window is gone.
        description.className = "Nimbra2_Test_Window_Class_" + std::to_string(GetCurrentThreadId());
        description.style = WS_OVERLAPPEDWINDOW;
        description.title = "window thread test";
        description.x = 10;
        description.y = 20;
        description.width = 200;
        description.height = 100;
        m_className = description.className;
        return m_prepare;
    }
    void Created(WindowHandle window) override { m_created = window; }
    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kClose)
        {
            // Windows lets only the thread that made a window destroy it, so closing has to arrive
            // as a message and be carried out here.
            DestroyWindow(static_cast<HWND>(window));
            return 0;
        }
        if (message == kBlock)
        {
            // While this loops, the window's thread handles no other posted message, which is how
            // a test makes the window hang.
            while (!m_release.load())
                Sleep(5);
            return 0;
        }
        if (message == WM_DESTROY)
            m_destroySeen = true;
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }

    bool m_prepare = true;
    std::string m_className;
    // Atomic, like the flags below, because the window's thread and the test's thread both use it.
    std::atomic<WindowHandle> m_created{nullptr};
    std::atomic<bool> m_destroySeen{false};
    std::atomic<bool> m_release{false};

private:
    std::atomic<int>* m_destroyedKinds;
};

/// A window whose thread waits in Prepare until the test lets it go on.
class HeldKind final : public WindowKind
{
public:
    explicit HeldKind(std::shared_future<void> goOn) : m_goOn(std::move(goOn)) {}

    bool Prepare(WindowDescription& description) override
    {
        // Set before the wait, so the test can tell that the thread has come this far and has no
        // window yet.
        m_preparing = true;
        // A shared future stays ready once its promise is fulfilled, so a second start passes
        // straight through.
        m_goOn.wait();
        description.className = "Nimbra2_Test_Held_Window_Class";
        description.style = WS_OVERLAPPEDWINDOW;
        return true;
    }
    void Created(WindowHandle) override { m_created = true; }
    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kClose)
        {
            DestroyWindow(static_cast<HWND>(window));
            return 0;
        }
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }

    std::atomic<bool> m_preparing{false};
    std::atomic<bool> m_created{false};

private:
    std::shared_future<void> m_goOn;
};

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is looked at before the deadline, so one that already holds succeeds at once.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace

TEST(WindowThread, MakesTheWindowAndClosingEndsTheThreadAndUnregistersTheClass)
{
    std::atomic<int> destroyed{0};
    auto kind = std::make_shared<RecordingKind>(&destroyed);
    WindowThread thread(kind);
    ASSERT_TRUE(thread.Start());
    // Start can return before the window exists, so the test polls for it.
    ASSERT_TRUE(WaitFor([&] { return thread.Window() != nullptr; }));
    const HWND window = static_cast<HWND>(thread.Window());
    EXPECT_EQ(window, kind->m_created.load());
    EXPECT_TRUE(IsWindowAlive(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    // The position that Prepare asked for, 10 and 20.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_FALSE(thread.Start()) << "a second thread while the first runs";

    EXPECT_TRUE(thread.Close(kClose, 5000));
    EXPECT_TRUE(kind->m_destroySeen.load());
    EXPECT_EQ(thread.Window(), nullptr);
    EXPECT_FALSE(IsWindowAlive(window));
    EXPECT_FALSE(thread.HasThread());
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    // Looking up the class fails once it is unregistered.
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), kind->m_className.c_str(), &info))
        << "the class goes with the window";

    ASSERT_TRUE(thread.Start()) << "a closed window can open again";
    ASSERT_TRUE(WaitFor([&] { return thread.Window() != nullptr; }));
    EXPECT_TRUE(thread.Close(kClose, 5000));
}

TEST(WindowThread, NoMessageGoesToANullWindow)
{
    // The system would put it into the calling thread's own queue.
    EXPECT_FALSE(PostWindowMessage(nullptr, kClose, 0, 0));
    MSG message;
    // The filter covers just kClose, so a message that had slipped into this thread's queue would
    // be found here.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, kClose, kClose, PM_REMOVE));
    EXPECT_FALSE(SendWindowMessage(nullptr, kClose, 0, 0, 10));
}

TEST(WindowThread, AKindThatRefusesEndsTheThreadWithoutAWindow)
{
    std::atomic<int> destroyed{0};
    auto kind = std::make_shared<RecordingKind>(&destroyed);
    // A plain bool, so it is set before the thread that reads it starts.
    kind->m_prepare = false;
    WindowThread thread(kind);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(kind->m_created.load(), nullptr);
    // With the thread already over, there is nothing left to close and the call succeeds.
    EXPECT_TRUE(thread.Close(kClose, 1000));
}

TEST(WindowThread, AStuckWindowKeepsItsThreadAndItsKindAliveUntilItEnds)
{
    std::atomic<int> destroyed{0};
    auto kind = std::make_shared<RecordingKind>(&destroyed);
    // The test hands over its only reference, so this pointer is good just as long as the
    // destroyed count is 0.
    RecordingKind* raw = kind.get();
    auto thread = std::make_unique<WindowThread>(std::move(kind));
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(WaitFor([&] { return thread->Window() != nullptr; }));
    const HWND window = static_cast<HWND>(thread->Window());
    // Queued before the close below, so the window is stuck by the time the close request is due.
    ASSERT_TRUE(PostWindowMessage(window, kBlock, 0, 0));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread->Close(kClose, 100));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(thread->HasThread()) << "the handle is kept for the next try";
    EXPECT_FALSE(SendWindowMessage(window, WM_NULL, 0, 0, 50)) << "a stuck window does not answer";

    // The owner lets go; the thread still uses the kind, which must live on until the thread ends.
    thread.reset();
    EXPECT_EQ(destroyed.load(), 0);
    // From here on the kind may be destroyed at any moment, so only the counter is read and raw is
    // not used again.
    raw->m_release = true;
    EXPECT_TRUE(WaitFor([&] { return destroyed.load() == 1; }));
    EXPECT_FALSE(IsWindowAlive(window));
}

TEST(WindowThread, ACloseBeforeTheWindowExistsEndsTheThreadOnceItHasOne)
{
    std::promise<void> goOn;
    auto kind = std::make_shared<HeldKind>(goOn.get_future().share());
    WindowThread thread(kind);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return kind->m_preparing.load(); }));
    // The time runs out because the thread is still held in Prepare, with no window to send the
    // message to.
    EXPECT_FALSE(thread.Close(kClose, 50)) << "the thread waits before its window";
    goOn.set_value();
    EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); })) << "the close was kept for the window";
    EXPECT_TRUE(kind->m_created.load());
    // A time-out of 0 is enough, since the thread has already ended.
    EXPECT_TRUE(thread.Close(kClose, 0));

    // A new start forgets the close that was asked for before.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitFor([&] { return thread.Window() != nullptr; }));
    // Had the earlier close still been pending, the new window would have been closed as soon as
    // it existed.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Close(kClose, 10000));
}
} // namespace VDNB2::platform
