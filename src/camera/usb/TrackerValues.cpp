#include "camera/usb/TrackerValues.h"
#include "core/MutexGuard.h"
#include <new>

namespace VDNB2
{
namespace
{
struct SharedTrackerValues
{
    platform::Mutex mutex;
    TrackerValueSet values{}; ///< guarded by mutex
};

SharedTrackerValues& Shared()
{
    // Never destroyed: a grab or a callback may still run while the process ends.
    alignas(SharedTrackerValues) static unsigned char storage[sizeof(SharedTrackerValues)];
    static SharedTrackerValues* const shared = ::new (storage) SharedTrackerValues();
    return *shared;
}
} // namespace

bool StoreTrackerValues(const TrackerValueSet& values)
{
    SharedTrackerValues& shared = Shared();
    MutexGuard guard(shared.mutex, 0);
    if (!guard)
        return false;
    shared.values = values;
    return true;
}

std::optional<TrackerValueSet> LoadTrackerValues(uint32_t timeoutMs)
{
    SharedTrackerValues& shared = Shared();
    MutexGuard guard(shared.mutex, timeoutMs);
    if (!guard)
        return std::nullopt;
    return shared.values;
}
} // namespace VDNB2
