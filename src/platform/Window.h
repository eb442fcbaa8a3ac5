#pragma once
// Windows that each live on a thread of their own. A kind of window says how its class and window look and
// handles its messages; the thread, the class's registration, the message loop and the closing are the same for
// every kind and stand here once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VDNB2::platform
{
/// A window of the system; null for none.
using WindowHandle = void*;

enum class WindowCursor
{
    Arrow,
    SizeAll, ///< the four-way size cursor
};

/// How a kind's window class and window look. Styles are the system's own style bits. The class has the standard
/// application icon for both icon sizes and no background brush.
struct WindowDescription
{
    std::string className;
    uint32_t classStyle = 0;
    WindowCursor cursor = WindowCursor::Arrow;
    std::string menuName; ///< none when empty
    uint32_t extendedStyle = 0;
    uint32_t style = 0;
    std::string title;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// A kind of window. Every call runs on the window thread.
class WindowKind
{
public:
    virtual ~WindowKind() = default;

    /// The first step of the thread; false ends it before the class is registered.
    virtual bool Prepare(WindowDescription& description) = 0;
    /// The window exists; its handle is stored and `WindowThread::Window` gives it from now on.
    virtual void Created(WindowHandle window) = 0;
    /// The window class could not be registered; `systemError` is the system's error code. The thread ends.
    virtual void RegistrationFailed(uint32_t systemError) { static_cast<void>(systemError); }
    /// The window could not be made; `systemError` is the system's error code. The thread ends.
    virtual void CreationFailed(uint32_t systemError) { static_cast<void>(systemError); }
    /// Every message of the window. `DefaultWindowProcedure` gives the system's default handling. After the
    /// kind's handling of the destroy message the thread forgets the window and ends its message loop.
    virtual intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

/// The thread of one window. The thread shares the kind with this object, so a kind lives until both are done
/// with it: an owner that gives up waiting for a stuck thread frees nothing that the thread still uses.
class WindowThread
{
public:
    explicit WindowThread(std::shared_ptr<WindowKind> kind);
    /// A thread that still runs is let go, never waited for.
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    /// Starts the window thread when none runs; the handle of one that has ended is closed first. The thread
    /// registers the class, creates the window, runs its message loop until the window is destroyed and then
    /// unregisters the class. False when a thread still runs or none could be started.
    bool Start();
    /// True while a started thread has not ended (a 0 ms wait times out).
    bool IsRunning() const;
    /// True while a thread handle is held, ended or not.
    bool HasThread() const;
    /// The window; null before the thread has created it and after it is destroyed.
    WindowHandle Window() const;
    /// When the thread runs, posts `closeMessage` to its window (a thread that has no window yet posts it there as
    /// soon as it has one, or does not begin), then waits up to `timeoutMs` for the thread. True when it has ended; its
    /// handle is then closed. Otherwise the handle is kept and a later call tries again. Never call it on the window
    /// thread itself.
    bool Close(uint32_t closeMessage, uint32_t timeoutMs);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

/// Posts a message to a window of any thread; false when it could not be posted or there is no window.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/// Sends a message to a window and waits at most `timeoutMs` for its answer; false when it was not answered or
/// there is no window.
bool SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs);
/// True when the handle names an existing window.
bool IsWindowAlive(WindowHandle window);
/// The system's default handling of a message.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

/// Removes every entry equal to `window`; the caller holds the mutex that guards the list.
inline void RemoveWindowFromList(std::vector<WindowHandle>& list, WindowHandle window)
{
    std::erase(list, window);
}
} // namespace VDNB2::platform
