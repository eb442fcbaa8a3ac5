#include "camera/usb/UsbSpareBytes.h"
#include <utility>

namespace VDNB2
{
UsbSpareBytes::UsbSpareBytes(std::size_t minCapacity) : m_minCapacity(minCapacity)
{
    m_kept.reserve(m_s_maxKept); // so that keeping one never allocates
}

UsbBytes UsbSpareBytes::Take()
{
    std::lock_guard lock(m_mutex);
    if (m_kept.empty())
        return {};
    // The one given last: its pages were touched most recently.
    UsbBytes taken = std::move(m_kept.back());
    m_kept.pop_back();
    taken.clear();
    return taken;
}

void UsbSpareBytes::Give(UsbBytes&& bytes)
{
    UsbBytes given = std::move(bytes);
    if (given.capacity() < m_minCapacity)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < m_s_maxKept)
        {
            m_kept.push_back(std::move(given));
            return;
        }
    }
    // Freed here, outside the lock: giving megabytes back to the system takes a while.
}
} // namespace VDNB2
