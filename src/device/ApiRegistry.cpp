/*
 * Keeps the maps from integer ids to devices, groups, calibrations and settings containers, and
 * hands out what they hold. Ids come from one shared counter. Each map is reached under its own
 * time-limited mutex, and a lookup that cannot get it answers as a failure. Enumeration registers
 * a device by serial number, and status reads then move its id in and out of the present set. A
 * settings container needs two steps: the map's mutex to find it and count the user, then the
 * container's own borrowed lock, which goes back to a pool after the last user.
 */
#include "device/ApiRegistry.h"

#include "calibration/CalibrationRecord.h"
#include "camera/usb/WorkerThread.h"
#include "core/MutexGuard.h"
#include "device/ThreadModel.h"
#include "settings/SettingsContainer.h"
#include "settings/SystemSettings.h"
#include "settings/TypedSettingValue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace VDNB2
{
namespace
{
// The entry of `id` in a map of owned objects, looked up under the map's mutex, or null.
template <typename Map>
auto FindOwned(const platform::Mutex& mutex, const Map& map, typename Map::key_type id)
    -> decltype(map.begin()->second.get())
{
    // The guard ends on return, but the pointer stays good: the map holds the object through a
    // smart pointer and no entry is erased. Null means either an unknown id or a time-out.
    MutexGuard guard(mutex, kRegistryLockTimeout);
    if (!guard)
        return nullptr;
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second.get();
}

// The object registered under `id`, or a new empty one registered under the id that `nextId` gives, which `id`
// then holds. The caller holds the map's mutex.
template <typename Map, typename NextId> auto& FindOrAddOwned(Map& map, typename Map::key_type& id, NextId nextId)
{
    auto found = map.find(id);
    if (found == map.end())
    {
        // The caller's id is overwritten, not adopted: with the counter at 4, asking for an
        // unregistered 99 registers the object under 5 and leaves 5 in `id`.
        id = nextId();
        found = map.emplace(id, std::make_unique<typename Map::mapped_type::element_type>()).first;
    }
    return *found->second;
}

// A time-out reads as "not registered", so false alone does not prove that the id is unknown.
template <typename Map> bool Contains(const platform::Mutex& mutex, const Map& map, typename Map::key_type id)
{
    MutexGuard guard(mutex, kRegistryLockTimeout);
    return guard && map.count(id) != 0;
}
} // namespace

// The record exists from the start, so the getter and setter can dereference it without a null
// check.
ApiRegistry::ApiRegistry() : m_systemSettings(std::make_unique<SystemSettingsRecord>()) {}

ApiRegistry::~ApiRegistry()
{
    // Each camera goes just before its device object, which it belongs to.
    for (auto& [id, entry] : m_deviceMap)
    {
        if (entry.device)
            entry.device->SetCamera(nullptr);
        entry.device.reset();
    }
}

int32_t ApiRegistry::NextId()
{
    // fetch_add gives the value before the addition, so the first id is 1 and 0 stays free to mean
    // none. The counter is atomic because callers hold different mutexes, or none.
    return m_idCounter.fetch_add(1) + 1;
}

bool ApiRegistry::GetSystemSettings(SystemSettingsRecord& out) const
{
    MutexGuard guard(m_systemSettingsMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    out = *m_systemSettings;
    return true;
}

bool ApiRegistry::SetSystemSettings(const SystemSettingsRecord& settings)
{
    MutexGuard guard(m_systemSettingsMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    *m_systemSettings = settings;
    return true;
}

bool ApiRegistry::AddDevice(const DeviceDescriptor& descriptor, VDCamera* cameraKind, NBDeviceId* id)
{
    // Held until the device is registered, so that two enumerations of the same serial number
    // cannot both find it missing and create it twice.
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard || !cameraKind)
        return false;
    // The length is capped because a serial number that fills its field need not end in a zero
    // byte.
    const std::string serial(descriptor.serialNumber, strnlen(descriptor.serialNumber, kDescriptorTextSize));
    if (const auto known = m_serialMap.find(serial); known != m_serialMap.end())
    {
        m_presentSet.insert(known->second);
        if (id)
            *id = known->second;
        return true;
    }
    // Created before any map is touched: when no camera comes back, nothing is registered and no
    // id is used up.
    auto camera = cameraKind->CreateInstance(serial.c_str());
    if (!camera)
        return false;
    DeviceEntry entry;
    entry.descriptor = descriptor;
    entry.device = std::make_unique<ThreadModel>(std::move(camera));
    const NBDeviceId newId = NextId();
    m_serialMap.emplace(serial, newId);
    m_deviceMap.emplace(newId, std::move(entry));
    m_presentSet.insert(newId);
    if (id)
        *id = newId;
    return true;
}

bool ApiRegistry::ReplacePresentDevices(const std::set<NBDeviceId>& found)
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    m_presentSet = found;
    return true;
}

std::optional<std::vector<NBDeviceId>> ApiRegistry::GetPresentDeviceIds() const
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return std::nullopt;
    // The set's order makes the ids ascending. An empty vector means that no device is present,
    // which callers can tell from the nullopt of a time-out.
    return std::vector<NBDeviceId>(m_presentSet.begin(), m_presentSet.end());
}

CameraState ApiRegistry::UpdateDeviceStatus(NBDeviceId id)
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return CameraState::Lost;
    const auto found = m_deviceMap.find(id);
    if (found == m_deviceMap.end())
        return CameraState::Lost;
    // Read under the device mutex, so that the descriptor and the present set change together. An
    // entry without a device object counts as lost.
    const CameraState state = found->second.device ? found->second.device->ReadCameraState() : CameraState::Lost;
    found->second.descriptor.cameraState = static_cast<uint32_t>(state);
    if (state == CameraState::Lost)
        m_presentSet.erase(id);
    else
        m_presentSet.insert(id);
    return state;
}

bool ApiRegistry::GetDeviceDescriptor(NBDeviceId id, DeviceDescriptor* out) const
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    const auto found = m_deviceMap.find(id);
    if (found == m_deviceMap.end())
        return false;
    if (out)
        *out = found->second.descriptor;
    return true;
}

ThreadModel* ApiRegistry::FindThreadModel(NBDeviceId id) const
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return nullptr;
    const auto found = m_deviceMap.find(id);
    return found == m_deviceMap.end() ? nullptr : found->second.device.get();
}

bool ApiRegistry::HasDevice(NBDeviceId id) const
{
    return Contains(m_deviceMutex, m_deviceMap, id);
}

std::vector<NBDeviceId> ApiRegistry::GetDeviceIds() const
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    std::vector<NBDeviceId> ids;
    // Here a time-out looks the same as a registry without devices, unlike in GetPresentDeviceIds.
    if (!guard)
        return ids;
    ids.reserve(m_deviceMap.size());
    for (const auto& entry : m_deviceMap)
        ids.push_back(entry.first);
    return ids;
}

bool ApiRegistry::AnyProcessingThreadRunning() const
{
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    // When the devices cannot be inspected, the answer is the cautious one: a thread may be
    // running.
    if (!guard)
        return true;
    for (const auto& entry : m_deviceMap)
        if (entry.second.device && entry.second.device->IsThreadRunning())
            return true;
    return false;
}

bool ApiRegistry::AnyConnectionThreadRunning() const
{
    // A transport thread that a closed connection gave up on runs on, owned by no camera.
    if (WorkerThread::LetGoRunning() != 0)
        return true;
    MutexGuard guard(m_deviceMutex, kRegistryLockTimeout);
    if (!guard)
        return true;
    for (const auto& entry : m_deviceMap)
        if (entry.second.device && entry.second.device->Camera() != nullptr &&
            entry.second.device->Camera()->HasConnectionThreads())
            return true;
    return false;
}

bool ApiRegistry::CreateDeviceGroup(NBDeviceGroupId& id)
{
    MutexGuard guard(m_groupMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    id = NextId();
    m_groupMap.emplace(id, DeviceGroup{});
    return true;
}

bool ApiRegistry::AddDeviceToGroup(NBDeviceGroupId group, NBDeviceId device)
{
    MutexGuard guard(m_groupMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    const auto found = m_groupMap.find(group);
    if (found == m_groupMap.end())
        return false;
    auto& members = found->second.members;
    // Tested before the device is appended, so only the first member becomes current. Adding 5
    // again to members 5, 7 gives 7, 5, and the current device stays as it was.
    if (members.empty())
        found->second.currentDevice = device;
    if (const auto at = std::find(members.begin(), members.end(), device); at != members.end())
        members.erase(at);
    members.push_back(device);
    return true;
}

bool ApiRegistry::RemoveDeviceFromGroup(NBDeviceGroupId group, NBDeviceId device)
{
    MutexGuard guard(m_groupMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    const auto found = m_groupMap.find(group);
    if (found == m_groupMap.end())
        return false;
    DeviceGroup& g = found->second;
    g.members.remove(device);
    // With members 5, 7, 9 and 5 current, removing 5 makes 7 current; removing 9 leaves 5 current.
    // Removing a device that is no member still succeeds.
    if (g.currentDevice == device)
        g.currentDevice = g.members.empty() ? 0 : g.members.front();
    return true;
}

bool ApiRegistry::GetGroupDeviceIds(NBDeviceGroupId group, std::vector<NBDeviceId>& out) const
{
    MutexGuard guard(m_groupMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    const auto found = m_groupMap.find(group);
    if (found == m_groupMap.end())
        return false;
    out.assign(found->second.members.begin(), found->second.members.end());
    return true;
}

bool ApiRegistry::HasDeviceGroup(NBDeviceGroupId group) const
{
    return Contains(m_groupMutex, m_groupMap, group);
}

DeviceGroup* ApiRegistry::FindDeviceGroupLocked(NBDeviceGroupId group)
{
    // Takes no lock itself, since the caller already holds the group mutex. The address stays the
    // same when other groups are added, because map entries do not move.
    const auto found = m_groupMap.find(group);
    return found == m_groupMap.end() ? nullptr : &found->second;
}

bool ApiRegistry::AddOrReplaceCalibration(const CalibrationRecord& record, NBCalibrationId& id)
{
    MutexGuard guard(m_calibrationMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    // The id function runs only for an unregistered id, so replacing a record uses up no id. The
    // calibration mutex stays held during the assignment.
    return FindOrAddOwned(m_calibrationMap, id, [this] { return NextId(); }).AssignFrom(record);
}

CalibrationRecord* ApiRegistry::FindCalibration(NBCalibrationId id) const
{
    return FindOwned(m_calibrationMutex, m_calibrationMap, id);
}

bool ApiRegistry::HasCalibration(NBCalibrationId id) const
{
    return Contains(m_calibrationMutex, m_calibrationMap, id);
}

LockedSettings::LockedSettings(const ApiRegistry& registry, std::unique_ptr<Use>& lent, SettingsContainer& container)
    : m_registry(&registry), m_lent(&lent), m_guard(std::in_place, lent->lock, kRegistryLockTimeout)
{
    // After a time-out the container stays null but `m_lent` is set, so the destructor still takes
    // this thread off the user count.
    if (*m_guard)
        m_container = &container;
}

LockedSettings::~LockedSettings()
{
    // Released before the use is ended: once the lock is back among the spares it may be lent to
    // another container, and it must not still be held from here.
    m_guard.reset();
    if (m_lent != nullptr)
        m_registry->EndSettingsUse(*m_lent);
}

bool ApiRegistry::AddOrReplaceSettings(const SettingsContainer& container, NBSettingsId& id)
{
    {
        MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
        if (!guard)
            return false;
        // Lookup and insertion happen under one hold of the mutex, and the new id is written to
        // `id` only once the container is filled.
        if (m_settingsMap.count(id) == 0)
        {
            // Filled before it is registered, so that no other thread sees it empty.
            auto added = std::make_unique<RegisteredSettings>();
            added->container = std::make_unique<SettingsContainer>();
            CopySettingsEntries(*added->container, container);
            added->container->SetFileName(container.GetFileName());
            id = NextId();
            m_settingsMap.emplace(id, std::move(added));
            return true;
        }
    }
    // A registered container is replaced under its own lock, the map's being let go first.
    const LockedSettings registered = LockSettings(id);
    if (!registered)
        return false;
    // Replacing a container with itself is skipped, because the target is emptied before it takes
    // the entries.
    if (&*registered != &container)
    {
        CopySettingsEntries(*registered, container);
        registered->SetFileName(container.GetFileName());
    }
    return true;
}

LockedSettings ApiRegistry::LockSettings(NBSettingsId id) const
{
    RegisteredSettings* registered = nullptr;
    {
        MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
        if (!guard)
            return LockedSettings();
        const auto found = m_settingsMap.find(id);
        if (found == m_settingsMap.end())
            return LockedSettings();
        registered = found->second.get();
        // A lock is lent on first use, a spare one if there is any. One thread that works through
        // 100 containers in turn needs a single lock; two threads in different containers at once
        // need two.
        if (!registered->lock)
        {
            if (m_spareSettingsLocks.empty())
                m_spareSettingsLocks.push_back(std::make_unique<LockedSettings::Use>());
            registered->lock = std::move(m_spareSettingsLocks.back());
            m_spareSettingsLocks.pop_back();
        }
        // Counted before the wait begins, so that another thread that finishes meanwhile does not
        // hand back a lock this one is about to wait for.
        ++registered->lock->users;
    }
    // Waited for after the map's mutex is let go; the lock stays lent to the container while this thread counts.
    return LockedSettings(*this, registered->lock, *registered->container);
}

void ApiRegistry::EndSettingsUse(std::unique_ptr<LockedSettings::Use>& lent) const
{
    // Should the map's mutex not come, the lock stays lent to its container, which goes on working with it.
    MutexGuard guard(m_settingsMutex, kRegistryLockTimeout);
    // The count drops only when the mutex was obtained. With two users the first to finish lowers
    // it to 1 and returns; the second reaches 0 and goes on.
    if (!guard || --lent->users > 0)
        return;
    // `lent` is the container's own pointer, so the move leaves it null, which is what makes
    // LockSettings lend a lock again.
    m_spareSettingsLocks.push_back(std::move(lent));
}

bool ApiRegistry::HasSettings(NBSettingsId id) const
{
    return Contains(m_settingsMutex, m_settingsMap, id);
}

bool ApiRegistry::SetSettingValue(NBSettingsId id, const char* key, NBSettingType type, const void* value)
{
    // The container's lock is held until the function returns, so the value is stored without
    // another user of LockSettings in between.
    const LockedSettings container = LockSettings(id);
    if (!container)
        return false;
    SetTypedSettingValue(*container, key, type, value);
    return true;
}

bool ApiRegistry::GetSettingValue(NBSettingsId id, const char* key, NBSettingType type, int32_t* size, void* value)
{
    const LockedSettings container = LockSettings(id);
    // An unknown container or a time-out ends the expression before the getter runs, so `size` and
    // `value` are then left alone.
    return container && GetTypedSettingValue(*container, key, type, size, value);
}
} // namespace VDNB2
