#pragma once
// A process-wide object that is made on first use and never destroyed, so that threads still running while
// the process ends (the library lets such threads go) never meet a destroyed table or mutex.
#include <new>
#include <utility>

namespace VDNB2::host
{
template <typename T> class Immortal
{
public:
    template <typename... Args> explicit Immortal(Args&&... args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() { return &**this; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
} // namespace VDNB2::host
