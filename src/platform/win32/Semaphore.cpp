#include "platform/Semaphore.h"
#include "OwnedHandle.h"
#include "WaitResultOf.h"

namespace VDNB2::platform
{
struct Semaphore::Impl
{
    win32::OwnedHandle handle;
};

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
{
    HANDLE handle = CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
    if (handle == nullptr)
        return;
    m_impl = std::make_unique<Impl>();
    m_impl->handle = win32::OwnedHandle(handle);
}

Semaphore::~Semaphore() = default;
Semaphore::Semaphore(Semaphore&&) noexcept = default;
Semaphore& Semaphore::operator=(Semaphore&&) noexcept = default;

bool Semaphore::IsValid() const
{
    return m_impl != nullptr;
}

WaitResult Semaphore::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    return win32::WaitResultOf(WaitForSingleObject(m_impl->handle.Get(), timeoutMs));
}

bool Semaphore::Release(int32_t count) const
{
    return m_impl && count > 0 && ReleaseSemaphore(m_impl->handle.Get(), count, nullptr) != FALSE;
}
} // namespace VDNB2::platform
