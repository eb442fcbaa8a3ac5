#include "platform/Mutex.h"
#include "OwnedHandle.h"
#include "WaitResultOf.h"

namespace VDNB2::platform
{
struct Mutex::Impl
{
    win32::OwnedHandle handle;
};

namespace
{
std::shared_ptr<Mutex::Impl> Wrap(HANDLE handle)
{
    if (handle == nullptr)
        return nullptr;
    auto impl = std::make_shared<Mutex::Impl>();
    impl->handle = win32::OwnedHandle(handle);
    return impl;
}
} // namespace

Mutex::Mutex() : m_impl(Wrap(CreateMutexA(nullptr, FALSE, nullptr))) {}

Mutex::Mutex(const char* name)
{
    HANDLE handle = CreateMutexA(nullptr, FALSE, name);
    // A mutex made by another account may refuse creation rights but still allow waiting and releasing.
    if (handle == nullptr && name != nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        handle = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    m_impl = Wrap(handle);
}

Mutex::Mutex(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Mutex::~Mutex() = default;
Mutex::Mutex(Mutex&&) noexcept = default;
Mutex& Mutex::operator=(Mutex&&) noexcept = default;

bool Mutex::IsValid() const
{
    return m_impl != nullptr;
}

Mutex Mutex::Duplicate() const
{
    if (!m_impl)
        return Mutex(std::shared_ptr<Impl>());
    HANDLE duplicate = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, m_impl->handle.Get(), process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Mutex(std::shared_ptr<Impl>());
    return Mutex(Wrap(duplicate));
}

WaitResult Mutex::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    return win32::WaitResultOf(WaitForSingleObject(m_impl->handle.Get(), timeoutMs));
}

void Mutex::Release() const
{
    if (m_impl)
        ReleaseMutex(m_impl->handle.Get());
}
} // namespace VDNB2::platform
