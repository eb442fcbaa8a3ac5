#pragma once
// The process-wide registry of everything an application names by an integer id: devices with their
// ThreadModel, device groups, calibrations and settings containers, and the live system settings.
#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "nimbra2.h"
#include "platform/Mutex.h"
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace VDNB2
{
class ThreadModel;
class CalibrationRecord;
class SettingsContainer;
struct SystemSettingsRecord;

/// One registered device: the descriptor of its first enumeration and its device object.
struct DeviceEntry
{
    DeviceDescriptor descriptor;         ///< its state field is rewritten by every status read
    std::unique_ptr<ThreadModel> device; ///< owns the device's camera
};

/// A device group. Guarded, with every other group, by the registry's group mutex.
struct DeviceGroup
{
    NBDeviceId currentDevice = 0;  ///< the member whose frames the group delivers; 0 for none
    bool locked = false;           ///< eyes were seen within the last 2,000 ms
    bool previousLocked = false;   ///< `locked` as the previous group frame request left it
    double lastSwitchTime = 0.0;   ///< frame time (ms) of the last round-robin switch; 0.0 for not set
    double eyesLastSeenTime = 0.0; ///< frame time (ms) of the last frame in which an eye was found
    std::list<NBDeviceId> members; ///< in the order of addition
};

/**
 * Created by the first exported call and kept until process exit. Each map has its own mutex, taken as a
 * bounded lock of `kRegistryLockTimeout`; a time-out makes an operation give its failure result and change
 * nothing. No operation holds two of these mutexes at once.
 *
 * Devices, calibrations and settings containers are never removed, and groups never deleted, so the pointers
 * that the Find operations return stay valid until the registry is destroyed. Those objects carry their own
 * locks; the registry mutex only guards the maps.
 */
class ApiRegistry
{
public:
    ApiRegistry();
    ~ApiRegistry();
    ApiRegistry(const ApiRegistry&) = delete;
    ApiRegistry& operator=(const ApiRegistry&) = delete;

    /// The next id of the one counter shared by devices, groups, calibrations and settings; the first is 1.
    int32_t NextId();

    // --- system settings ---
    /// A copy of the live system settings; false on lock time-out.
    bool GetSystemSettings(SystemSettingsRecord& out) const;
    /// Replaces the live system settings; false on lock time-out.
    bool SetSystemSettings(const SystemSettingsRecord& settings);
    const platform::Mutex& SystemSettingsMutex() const { return m_systemSettingsMutex; }

    // --- devices (device mutex) ---
    /// Registers the device of an enumerated descriptor, or marks a known serial number present again.
    /// A new device gets the next id, a camera from `cameraKind.CreateInstance` and a ThreadModel; a known one
    /// keeps its id, descriptor and ThreadModel. The device's id goes to `id` when given. False on lock
    /// time-out or without a camera kind.
    bool AddDevice(const DeviceDescriptor& descriptor, VDCamera* cameraKind, NBDeviceId* id = nullptr);
    /// Makes the present set what an enumeration found, in one step, so that nobody sees it half built.
    /// False on lock time-out (the set then stays).
    bool ReplacePresentDevices(const std::set<NBDeviceId>& found);
    /// The ids that the last enumeration found and no later status read reported lost, ascending; nothing
    /// on lock time-out.
    std::optional<std::vector<NBDeviceId>> GetPresentDeviceIds() const;
    /// Reads the camera's state, keeps it in the descriptor and updates the present set (lost takes the id
    /// out, any other state puts it in). Lost also for an unregistered id and on lock time-out.
    CameraState UpdateDeviceStatus(NBDeviceId id);
    /// True when registered; copies the descriptor when `out` is given.
    bool GetDeviceDescriptor(NBDeviceId id, DeviceDescriptor* out) const;
    /// The device object, or null for an unregistered id or on lock time-out.
    ThreadModel* FindThreadModel(NBDeviceId id) const;
    bool HasDevice(NBDeviceId id) const;
    /// Every device ever registered, present or not, ascending (empty on lock time-out).
    std::vector<NBDeviceId> GetDeviceIds() const;
    /// True when the processing thread of any registered device runs, and when that cannot be told (lock
    /// time-out or a lock left behind by a thread that ended without releasing it).
    bool AnyProcessingThreadRunning() const;
    /// True when the camera of any registered device has an open connection with threads of its own (an
    /// enumerated tracker has one before it is started), when a closed connection left a thread running that
    /// a driver holds, and when that cannot be told.
    bool AnyConnectionThreadRunning() const;

    // --- device groups (group mutex) ---
    bool CreateDeviceGroup(NBDeviceGroupId& id);
    /// Appends the device to the members, moving it to the end when it is there already; the first member
    /// becomes the current device. The device id is not checked here. False for an unregistered group.
    bool AddDeviceToGroup(NBDeviceGroupId group, NBDeviceId device);
    /// Removes every occurrence of the device; when it was current, the first remaining member (or 0) is.
    bool RemoveDeviceFromGroup(NBDeviceGroupId group, NBDeviceId device);
    bool GetGroupDeviceIds(NBDeviceGroupId group, std::vector<NBDeviceId>& out) const;
    bool HasDeviceGroup(NBDeviceGroupId group) const;
    /// The group mutex, for work that must hold it across several steps (the group arbitration).
    const platform::Mutex& GroupMutex() const { return m_groupMutex; }
    /// The group itself; the caller must hold the group mutex while it uses the result. Null when unknown.
    DeviceGroup* FindDeviceGroupLocked(NBDeviceGroupId group);

    // --- calibrations (calibration mutex) ---
    /// An unregistered `id` gets the next id and a new record; then `record` is assigned into the registered
    /// one. False on lock time-out (also of the records' own mutexes).
    bool AddOrReplaceCalibration(const CalibrationRecord& record, NBCalibrationId& id);
    CalibrationRecord* FindCalibration(NBCalibrationId id) const;
    bool HasCalibration(NBCalibrationId id) const;

    // --- settings containers (settings mutex) ---
    /// An unregistered `id` gets the next id and a new container; then the registered one is emptied and
    /// takes every entry and the file name of `container`. False on lock time-out.
    bool AddOrReplaceSettings(const SettingsContainer& container, NBSettingsId& id);
    SettingsContainer* FindSettings(NBSettingsId id) const;
    bool HasSettings(NBSettingsId id) const;
    /// The settings mutex, for typed access that must not interleave with AddOrReplaceSettings.
    const platform::Mutex& SettingsMutex() const { return m_settingsMutex; }
    /// Stores a value through the setter of the type code; a null value stores "0"; a code that names no type
    /// stores nothing. False only when the container is unknown or the lock timed out.
    bool SetSettingValue(NBSettingsId id, const char* key, NBSettingType type, const void* value);
    /// Reads a value through the getter of the type code; `size` is the text buffer size for code 13.
    /// False when the container is unknown, the lock timed out, the code names no type, or the get failed.
    bool GetSettingValue(NBSettingsId id, const char* key, NBSettingType type, int32_t* size, void* value);

private:
    std::atomic<int32_t> m_idCounter{0};

    mutable platform::Mutex m_deviceMutex;
    std::map<std::string, NBDeviceId> m_serialMap; ///< guarded by m_deviceMutex
    std::map<NBDeviceId, DeviceEntry> m_deviceMap; ///< guarded by m_deviceMutex
    std::set<NBDeviceId> m_presentSet;             ///< guarded by m_deviceMutex

    mutable platform::Mutex m_groupMutex;
    std::map<NBDeviceGroupId, DeviceGroup> m_groupMap; ///< guarded by m_groupMutex

    mutable platform::Mutex m_calibrationMutex;
    std::map<NBCalibrationId, std::unique_ptr<CalibrationRecord>> m_calibrationMap; ///< by m_calibrationMutex

    mutable platform::Mutex m_settingsMutex;
    std::map<NBSettingsId, std::unique_ptr<SettingsContainer>> m_settingsMap; ///< guarded by m_settingsMutex

    mutable platform::Mutex m_systemSettingsMutex;
    std::unique_ptr<SystemSettingsRecord> m_systemSettings; ///< guarded by m_systemSettingsMutex
};
} // namespace VDNB2
