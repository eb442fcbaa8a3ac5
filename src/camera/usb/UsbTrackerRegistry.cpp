/*
 * Keeps one entry per tracker serial number, joining what enumeration records with the camera that
 * attaches itself. Record must have created an entry before Attach can succeed, and later records
 * leave the attached camera in place. Each method holds the mutex for its whole look-up or update,
 * and Find returns a copy that later changes do not reach.
 */
#include "camera/usb/UsbTrackerRegistry.h"
#include <memory>

namespace VDNB2
{
std::optional<UsbTrackerEntry> UsbTrackerRegistry::Find(const std::string& serialNumber) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(serialNumber);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

VDCamera_Smart* UsbTrackerRegistry::CameraOnBus(const std::string& busSerialNumber) const
{
    if (busSerialNumber.empty())
        return nullptr;
    std::lock_guard lock(m_mutex);
    // An entry found without a camera does not end the search: another entry may carry this name
    // as its bus name and have one.
    if (const auto found = m_entries.find(busSerialNumber); found != m_entries.end() && found->second.camera)
        return found->second.camera;
    for (const auto& [serialNumber, entry] : m_entries)
    {
        if (entry.camera != nullptr && entry.busSerialNumber == busSerialNumber)
            return entry.camera;
    }
    return nullptr;
}

std::optional<uint32_t> UsbTrackerRegistry::Attach(const std::string& serialNumber, VDCamera_Smart* camera)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(serialNumber);
    if (found == m_entries.end())
        return std::nullopt;
    found->second.camera = camera;
    return found->second.deviceIndex;
}

void UsbTrackerRegistry::Detach(const std::string& serialNumber, const VDCamera_Smart* camera)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(serialNumber);
    // Another camera may have attached under the same serial number since, as Attach replaces the
    // previous one; its registration must survive.
    if (found != m_entries.end() && found->second.camera == camera)
        found->second.camera = nullptr;
}

void UsbTrackerRegistry::Record(const std::string& serialNumber, uint32_t deviceIndex,
                                const std::string& busSerialNumber, const std::string& readSerialNumber)
{
    std::lock_guard lock(m_mutex);
    const auto [at, added] = m_entries.try_emplace(serialNumber);
    UsbTrackerEntry& entry = at->second;
    entry.deviceIndex = deviceIndex;
    // A known bus name always replaces the stored one. With an empty name, an existing entry keeps
    // its own, and only a new one takes the serial number read at that place.
    if (!busSerialNumber.empty())
        entry.busSerialNumber = busSerialNumber;
    else if (added)
        entry.busSerialNumber = readSerialNumber;
}

UsbTrackerRegistry& TrackerRegistry()
{
    // Cameras may still ask it while the process ends: it is never destroyed.
    static UsbTrackerRegistry* const registry = std::make_unique<UsbTrackerRegistry>().release();
    return *registry;
}
} // namespace VDNB2
