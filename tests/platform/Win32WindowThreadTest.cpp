// The window thread against the real window system: a close that comes before the window exists.
#include "platform/Window.h"
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace VDNB2::platform
{
namespace
{
using namespace std::chrono_literals;

constexpr uint32_t kCloseMessage = WM_APP + 1;

// A window whose thread waits in Prepare until the test lets it go on, and that destroys itself on the close
// message.
class HeldWindow final : public WindowKind
{
public:
    explicit HeldWindow(std::shared_future<void> goOn) : m_goOn(std::move(goOn)) {}

    bool Prepare(WindowDescription& description) override
    {
        preparing = true;
        m_goOn.wait();
        description.className = "NbTestHeldWindow";
        description.style = WS_OVERLAPPEDWINDOW;
        return true;
    }
    void Created(WindowHandle) override { created = true; }
    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kCloseMessage)
        {
            DestroyWindow(static_cast<HWND>(window));
            return 0;
        }
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }

    std::atomic<bool> preparing{false};
    std::atomic<bool> created{false};

private:
    std::shared_future<void> m_goOn;
};

template <typename Condition> bool Within(std::chrono::milliseconds limit, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Win32WindowThread, CloseBeforeTheWindowExistsEndsTheThreadOnceItHasOne)
{
    std::promise<void> goOn;
    auto kind = std::make_shared<HeldWindow>(goOn.get_future().share());
    WindowThread thread(kind);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(Within(10s, [&] { return kind->preparing.load(); }));
    EXPECT_FALSE(thread.Close(kCloseMessage, 50)) << "the thread waits before its window";
    goOn.set_value();
    EXPECT_TRUE(Within(10s, [&] { return !thread.IsRunning(); })) << "the close was kept for the window";
    EXPECT_TRUE(kind->created.load());
    EXPECT_TRUE(thread.Close(kCloseMessage, 0));

    // A new start forgets the close that was asked for before.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(Within(10s, [&] { return thread.Window() != nullptr; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Close(kCloseMessage, 10000));
}
} // namespace
} // namespace VDNB2::platform
