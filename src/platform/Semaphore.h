#pragma once
// A counting semaphore with a time-out on acquisition.
#include "platform/Wait.h"
#include <memory>

namespace VDNB2::platform
{
class Semaphore
{
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    ~Semaphore();
    Semaphore(Semaphore&&) noexcept;
    Semaphore& operator=(Semaphore&&) noexcept;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    bool IsValid() const;
    WaitResult Wait(uint32_t timeoutMs) const;
    /// Adds `count`; false when that would pass the maximum (the count then stays).
    bool Release(int32_t count = 1) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
} // namespace VDNB2::platform
