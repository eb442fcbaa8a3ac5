#pragma once
// A field that a record carries but that does not take part in the record's equality: present flags, which
// say whether a block holds settings, and values that a change of settings is not judged by. Records holding
// such fields can keep `operator== = default`.
namespace VDNB2
{
template <class T> struct Uncompared
{
    T m_value{};

    constexpr Uncompared() = default;
    constexpr Uncompared(T value) : m_value(value) {}
    constexpr operator T() const { return m_value; }
    constexpr bool operator==(const Uncompared&) const { return true; }
};

/// Raised when a block or section holds settings; never lowered by the library.
using PresentFlag = Uncompared<bool>;
} // namespace VDNB2
