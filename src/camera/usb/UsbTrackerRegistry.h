#pragma once
// The process-wide list of USB trackers by serial number: where enumeration last found each tracker, and which
// camera serves it. Entries are never removed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace VDNB2
{
class VDCamera_Smart;

struct UsbTrackerEntry
{
    uint32_t deviceIndex = 0;         ///< one numbering over both transports: kernel-driver cameras first
    VDCamera_Smart* camera = nullptr; ///< the camera that serves the tracker, or none; not owned
    /// The serial number as the driver's camera list or the device path gave it, upper-cased: how the tracker is
    /// found among the present ones, since it may spell its own serial number otherwise.
    std::string busSerialNumber;
    bool operator==(const UsbTrackerEntry&) const = default;
};

class UsbTrackerRegistry
{
public:
    /// The entry of a serial number; keys compare byte by byte, case-sensitively.
    std::optional<UsbTrackerEntry> Find(const std::string& serialNumber) const;
    /// The camera that serves the tracker that the bus names `busSerialNumber`: that of the entry under this serial
    /// number, else that of an entry whose bus name it is, for a tracker that spells its own serial number
    /// otherwise. None when no camera serves it, or the name is empty.
    VDCamera_Smart* CameraOnBus(const std::string& busSerialNumber) const;
    /// Records `camera` as the serial number's camera and gives the entry's device index; none (and nothing
    /// recorded) when the serial number has no entry.
    std::optional<uint32_t> Attach(const std::string& serialNumber, VDCamera_Smart* camera);
    /// Clears the entry's camera when it is `camera`.
    void Detach(const std::string& serialNumber, const VDCamera_Smart* camera);
    /// Enumeration's record of a tracker: creates the entry when missing and sets its device index and the serial
    /// number by which the bus names it. An empty `busSerialNumber` (not known) leaves an entry's own, and gives a
    /// new entry `readSerialNumber`, what the bus showed at the tracker's place. The entry's camera stays: an
    /// enumeration that described the tracker with a camera of its own did not look it up by this serial number,
    /// and a camera clears itself when it goes.
    void Record(const std::string& serialNumber, uint32_t deviceIndex, const std::string& busSerialNumber,
                const std::string& readSerialNumber);

private:
    mutable std::mutex m_mutex;                       ///< guards m_entries; held only for a look-up or update
    std::map<std::string, UsbTrackerEntry> m_entries; ///< guarded by m_mutex
};

/// The registry of the process; it lives until the process ends.
UsbTrackerRegistry& TrackerRegistry();
} // namespace VDNB2
