#pragma once
// A Win32-style event: manual or automatic reset, optionally named across processes.
#include "platform/Wait.h"
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>

namespace VDNB2::platform
{
enum class EventReset
{
    Manual,
    Auto,
};

class Event
{
public:
    /// An invalid event; waits on it fail.
    Event();
    /// An unnamed event.
    Event(EventReset reset, bool initiallySet);
    ~Event();
    Event(Event&&) noexcept;
    Event& operator=(Event&&) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Creates the named event, or opens it when it exists already (its state then stays as it is).
    static Event CreateNamed(const char* name, EventReset reset, bool initiallySet);
    /// Opens an existing named event; invalid when there is none.
    static Event OpenNamed(const char* name);

    bool IsValid() const;
    void Set() const;
    void Reset() const;
    /// Waits up to `timeoutMs`; an automatic-reset event is reset by a successful wait.
    WaitResult Wait(uint32_t timeoutMs) const;

    struct Impl;

private:
    friend std::optional<std::size_t> WaitAny(std::initializer_list<const Event*>, uint32_t);
    explicit Event(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

/// Waits up to `timeoutMs` for any of the events. Returns the lowest index among those signalled
/// (an automatic-reset event so chosen is reset), or nothing on time-out or failure.
std::optional<std::size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs);
} // namespace VDNB2::platform
