#pragma once
// The process-wide registry of everything an application names by an integer id: devices with their
// ThreadModel, device groups, calibrations and settings containers, and the live system settings.
#include "camera/Camera.h"
#include "camera/DeviceDescriptor.h"
#include "core/MutexGuard.h"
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
class ApiRegistry;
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

/// A registered settings container with its own lock held, or nothing (unknown id, or a lock that timed out).
/// The registry's settings mutex is held only while the container is looked up, so that a call that works long on
/// one container (a save, an import) keeps no other container waiting.
class LockedSettings
{
public:
    LockedSettings() = default;
    ~LockedSettings();
    LockedSettings(const LockedSettings&) = delete;
    LockedSettings& operator=(const LockedSettings&) = delete;

    explicit operator bool() const { return m_container != nullptr; }
    SettingsContainer* operator->() const { return m_container; }
    SettingsContainer& operator*() const { return *m_container; }

private:
    friend class ApiRegistry;
    struct Use;
    LockedSettings(const ApiRegistry& registry, std::unique_ptr<Use>& lent, SettingsContainer& container);

    const ApiRegistry* m_registry = nullptr;
    std::unique_ptr<Use>* m_lent = nullptr; ///< the container's lock, lent to it while this result counts
    std::optional<MutexGuard> m_guard;
    SettingsContainer* m_container = nullptr;
};

/// The lock of a container's contents, lent to the container while threads hold or wait for it.
struct LockedSettings::Use
{
    platform::Mutex lock;
    int32_t users = 0; ///< the threads that hold or wait for `lock` now; guarded by the registry's settings mutex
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
 * nothing. No operation holds two of these mutexes at once, and none takes a settings container's lock while it
 * holds the settings mutex.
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

    // --- settings containers (settings mutex for the map, each container's own mutex for its contents) ---
    /// An unregistered `id` gets the next id and a new container with every entry and the file name of
    /// `container`; a registered one is emptied and takes them under its own lock. False on lock time-out.
    bool AddOrReplaceSettings(const SettingsContainer& container, NBSettingsId& id);
    /// The container with its own lock held until the result ends; nothing for an unknown id or on time-out.
    LockedSettings LockSettings(NBSettingsId id) const;
    bool HasSettings(NBSettingsId id) const;
    /// Serialises writing settings files, so that two containers saved into one file at once neither mix their
    /// temporary files nor lose each other's keys. Taken under a container's lock, around the save only.
    const platform::Mutex& SettingsFileMutex() const { return m_settingsFileMutex; }
    /// Stores a value through the setter of the type code; a null value stores "0"; a code that names no type
    /// stores nothing. False only when the container is unknown or a lock timed out.
    bool SetSettingValue(NBSettingsId id, const char* key, NBSettingType type, const void* value);
    /// Reads a value through the getter of the type code; `size` is the text buffer size for code 13.
    /// False when the container is unknown, a lock timed out, the code names no type, or the get failed.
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

    /// A container, and the lock of its contents while some thread holds or waits for it.
    struct RegisteredSettings
    {
        std::unique_ptr<SettingsContainer> container; ///< its entries and file name guarded by `lock`
        /// Guarded by m_settingsMutex; none while nobody uses the container.
        mutable std::unique_ptr<LockedSettings::Use> lock;
    };
    friend class LockedSettings;
    /// Ends one thread's use of a container's lock; the last one hands the lock back to the spares.
    void EndSettingsUse(std::unique_ptr<LockedSettings::Use>& lent) const;

    mutable platform::Mutex m_settingsMutex;
    std::map<NBSettingsId, std::unique_ptr<RegisteredSettings>> m_settingsMap; ///< guarded by m_settingsMutex
    /// Container locks are lent to the containers in use and come back here, so that a process that makes many
    /// containers holds only as many locks as it uses containers at once.
    mutable std::vector<std::unique_ptr<LockedSettings::Use>> m_spareSettingsLocks; ///< by m_settingsMutex
    platform::Mutex m_settingsFileMutex;

    mutable platform::Mutex m_systemSettingsMutex;
    std::unique_ptr<SystemSettingsRecord> m_systemSettings; ///< guarded by m_systemSettingsMutex
};
} // namespace VDNB2
