#pragma once
// A recursive mutex with the semantics of a Win32 mutex object: owned by a thread, taken again by the
// same thread without blocking, waited for with a time-out, and optionally named across processes.
#include "platform/Wait.h"
#include <memory>

namespace VDNB2::platform
{
class Mutex
{
public:
    /// An unnamed mutex, not owned.
    Mutex();
    /// A named mutex, opened when it exists already and created not owned otherwise.
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(Mutex&&) noexcept;
    Mutex& operator=(Mutex&&) noexcept;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool IsValid() const;
    /// A second handle to the same mutex object; invalid when this one is invalid or duplication fails.
    Mutex Duplicate() const;
    /// Waits up to `timeoutMs` (or `kInfinite`) to own the mutex.
    WaitResult Wait(uint32_t timeoutMs) const;
    /// Releases one level of ownership held by the calling thread.
    void Release() const;

    struct Impl;

private:
    explicit Mutex(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};
} // namespace VDNB2::platform
