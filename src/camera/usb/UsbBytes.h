#pragma once
// The byte vector in which packets and messages from a tracker are received and kept. Growing it leaves the new
// bytes as they are instead of zeroing them: a read or a copy overwrites them at once, and zeroing megabytes
// first would cost as much as the copy.
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace VDNB2
{
/// std::allocator, except that a value constructed without arguments is default-initialised.
template <typename T> struct DefaultInitAllocator : std::allocator<T>
{
    using value_type = T;
    template <typename U> struct rebind
    {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() noexcept = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U> void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        std::construct_at(at, std::forward<Args>(args)...);
    }
};

using UsbBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;
} // namespace VDNB2
