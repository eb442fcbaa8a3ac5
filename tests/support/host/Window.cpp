// The host has no window system: no window thread starts and no message reaches a window.
#include "platform/Window.h"

namespace VDNB2::platform
{
struct WindowThread::Shared
{
    std::shared_ptr<WindowKind> kind;
};

WindowThread::WindowThread(std::shared_ptr<WindowKind> kind) : m_shared(std::make_shared<Shared>())
{
    m_shared->kind = std::move(kind);
}

WindowThread::~WindowThread() = default;

bool WindowThread::Start()
{
    return false;
}

bool WindowThread::IsRunning() const
{
    return false;
}

bool WindowThread::HasThread() const
{
    return false;
}

WindowHandle WindowThread::Window() const
{
    return nullptr;
}

bool WindowThread::Close(uint32_t, uint32_t)
{
    return true;
}

bool PostWindowMessage(WindowHandle, uint32_t, uintptr_t, intptr_t)
{
    return false;
}

bool SendWindowMessage(WindowHandle, uint32_t, uintptr_t, intptr_t, uint32_t)
{
    return false;
}

bool IsWindowAlive(WindowHandle)
{
    return false;
}

intptr_t DefaultWindowProcedure(WindowHandle, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}
} // namespace VDNB2::platform
