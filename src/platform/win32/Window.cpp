#include "platform/Window.h"
#include "OwnedHandle.h"

#include <atomic>
#include <type_traits>

namespace VDNB2::platform
{
static_assert(std::is_same_v<WPARAM, uintptr_t>);
static_assert(std::is_same_v<LPARAM, intptr_t>);
static_assert(std::is_same_v<LRESULT, intptr_t>);

struct WindowThread::Shared
{
    std::shared_ptr<WindowKind> kind;
    win32::OwnedHandle thread; ///< touched only by the owner's thread
    DWORD threadId = 0;
    std::atomic<HWND> window{nullptr}; ///< written by the window thread, read by both
    /// The close message of a close asked for while the window did not exist yet; 0 for none. The thread posts
    /// it to its window as soon as it has one, and does not begin at all when it is set already.
    std::atomic<uint32_t> pendingClose{0};
};

namespace
{
HINSTANCE OwnInstance()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnInstance), &module);
    return module;
}

LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* shared = reinterpret_cast<WindowThread::Shared*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (shared == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    const LRESULT result = shared->kind->HandleMessage(window, message, wParam, lParam);
    if (message == WM_DESTROY)
    {
        // The loop reads the handle before each message: without it, it takes the quit message and ends.
        shared->window.store(nullptr);
        PostQuitMessage(0);
    }
    return result;
}

LPCSTR SystemCursor(WindowCursor cursor)
{
    return cursor == WindowCursor::SizeAll ? IDC_SIZEALL : IDC_ARROW;
}

/// A class shared with a window thread of an earlier start may go with that thread between the registration and
/// the look, or between the look and the window: then registration and window are tried once more.
constexpr int kClassAttempts = 2;

/// Registers the class, or finds it registered already by a window thread of an earlier start that was given
/// up on: the class is this one, and the window is made with it; whichever of the two threads ends last
/// unregisters it. A class of the name that is not the library's own fails with ERROR_CLASS_ALREADY_EXISTS.
bool RegisterOrShareClass(const WNDCLASSEXA& windowClass, DWORD& error)
{
    for (int attempt = 0; attempt < kClassAttempts; ++attempt)
    {
        if (RegisterClassExA(&windowClass) != 0)
            return true;
        error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        WNDCLASSEXA held{};
        held.cbSize = sizeof held;
        if (GetClassInfoExA(windowClass.hInstance, windowClass.lpszClassName, &held) != FALSE)
            return held.lpfnWndProc == StaticWndProc;
    }
    return false;
}

void RunWindow(WindowThread::Shared& shared)
{
    if (shared.pendingClose.load() != 0)
        return;
    WindowDescription description;
    if (!shared.kind->Prepare(description))
        return;
    const HINSTANCE instance = OwnInstance();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = description.classStyle;
    windowClass.lpfnWndProc = StaticWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, SystemCursor(description.cursor));
    windowClass.lpszMenuName = description.menuName.empty() ? nullptr : description.menuName.c_str();
    windowClass.lpszClassName = description.className.c_str();
    HWND window = nullptr;
    DWORD error = 0;
    for (int attempt = 0; attempt < kClassAttempts && window == nullptr; ++attempt)
    {
        if (!RegisterOrShareClass(windowClass, error))
        {
            shared.kind->RegistrationFailed(error);
            return;
        }
        window = CreateWindowExA(description.extendedStyle, description.className.c_str(), description.title.c_str(),
                                 description.style, description.x, description.y, description.width, description.height,
                                 nullptr, nullptr, instance, &shared);
        error = window == nullptr ? GetLastError() : 0;
        if (error != ERROR_CANNOT_FIND_WND_CLASS)
            break;
    }
    if (window == nullptr)
    {
        shared.kind->CreationFailed(error);
        UnregisterClassA(description.className.c_str(), instance);
        return;
    }
    shared.window.store(window);
    shared.kind->Created(window);
    // A close that found no window may have come before the handle was stored; the owner reads the handle
    // after asking, so at least one of the two sees the other.
    if (const uint32_t close = shared.pendingClose.load())
        PostMessageA(window, close, 0, 0);
    MSG message;
    for (;;)
    {
        const BOOL got = GetMessageA(&message, shared.window.load(), 0, 0);
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // A loop that ended on an error leaves its window behind; it goes with the thread.
    if (HWND left = shared.window.exchange(nullptr))
        DestroyWindow(left);
    UnregisterClassA(description.className.c_str(), instance);
}

struct StartRecord
{
    std::shared_ptr<WindowThread::Shared> shared;
};

DWORD WINAPI WindowThreadEntry(void* parameter)
{
    const std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(parameter));
    try
    {
        RunWindow(*record->shared);
    }
    catch (...)
    {
        // An exception must not end the application's process; the owner sees the thread as ended.
    }
    return 0;
}
} // namespace

WindowThread::WindowThread(std::shared_ptr<WindowKind> kind) : m_shared(std::make_shared<Shared>())
{
    m_shared->kind = std::move(kind);
}

WindowThread::~WindowThread() = default;

bool WindowThread::Start()
{
    if (IsRunning())
        return false;
    m_shared->thread.Close();
    m_shared->pendingClose.store(0);
    auto record = std::make_unique<StartRecord>();
    record->shared = m_shared;
    m_shared->thread =
        win32::OwnedHandle(CreateThread(nullptr, 0, WindowThreadEntry, record.get(), 0, &m_shared->threadId));
    if (!m_shared->thread)
        return false;
    static_cast<void>(record.release()); // the thread owns it now
    return true;
}

bool WindowThread::IsRunning() const
{
    return m_shared->thread && WaitForSingleObject(m_shared->thread.Get(), 0) == WAIT_TIMEOUT;
}

bool WindowThread::HasThread() const
{
    return static_cast<bool>(m_shared->thread);
}

WindowHandle WindowThread::Window() const
{
    return m_shared->window.load();
}

bool WindowThread::Close(uint32_t closeMessage, uint32_t timeoutMs)
{
    if (!m_shared->thread)
        return true;
    if (IsRunning())
    {
        // A thread that has no window yet may have no message queue either: a message to the thread could be
        // lost, so the close waits for the window instead.
        m_shared->pendingClose.store(closeMessage);
        if (HWND window = m_shared->window.load())
            PostMessageA(window, closeMessage, 0, 0);
    }
    if (WaitForSingleObject(m_shared->thread.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    m_shared->thread.Close();
    return true;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The system takes a null window for the calling thread's own queue.
    if (window == nullptr)
        return false;
    return PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != FALSE;
}

bool SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs)
{
    if (window == nullptr)
        return false;
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(static_cast<HWND>(window), message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result) !=
           0;
}

bool IsWindowAlive(WindowHandle window)
{
    return window != nullptr && IsWindow(static_cast<HWND>(window)) != FALSE;
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}
} // namespace VDNB2::platform
