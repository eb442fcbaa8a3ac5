#include "platform/Event.h"
#include "OwnedHandle.h"
#include "WaitResultOf.h"
#include <vector>

namespace VDNB2::platform
{
struct Event::Impl
{
    win32::OwnedHandle handle;
};

namespace
{
std::shared_ptr<Event::Impl> Wrap(HANDLE handle)
{
    if (handle == nullptr)
        return nullptr;
    auto impl = std::make_shared<Event::Impl>();
    impl->handle = win32::OwnedHandle(handle);
    return impl;
}
} // namespace

Event::Event() = default;

Event::Event(EventReset reset, bool initiallySet)
    : m_impl(Wrap(CreateEventA(nullptr, reset == EventReset::Manual, initiallySet, nullptr)))
{
}

Event::Event(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Event::~Event() = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;

Event Event::CreateNamed(const char* name, EventReset reset, bool initiallySet)
{
    HANDLE handle = CreateEventA(nullptr, reset == EventReset::Manual, initiallySet, name);
    if (handle == nullptr && name != nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        handle = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    return Event(Wrap(handle));
}

Event Event::OpenNamed(const char* name)
{
    if (name == nullptr)
        return Event();
    return Event(Wrap(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name)));
}

bool Event::IsValid() const
{
    return m_impl != nullptr;
}

void Event::Set() const
{
    if (m_impl)
        SetEvent(m_impl->handle.Get());
}

void Event::Reset() const
{
    if (m_impl)
        ResetEvent(m_impl->handle.Get());
}

WaitResult Event::Wait(uint32_t timeoutMs) const
{
    if (!m_impl)
        return WaitResult::Failed;
    return win32::WaitResultOf(WaitForSingleObject(m_impl->handle.Get(), timeoutMs));
}

std::optional<std::size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs)
{
    if (events.size() == 0 || events.size() > MAXIMUM_WAIT_OBJECTS)
        return std::nullopt;
    std::vector<HANDLE> handles;
    for (const Event* event : events)
    {
        if (event == nullptr || !event->m_impl)
            return std::nullopt;
        handles.push_back(event->m_impl->handle.Get());
    }
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD result = WaitForMultipleObjects(count, handles.data(), FALSE, timeoutMs);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
        return result - WAIT_OBJECT_0;
    return std::nullopt;
}
} // namespace VDNB2::platform
