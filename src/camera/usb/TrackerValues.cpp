#include "camera/usb/TrackerValues.h"
#include "core/MutexGuard.h"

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
    static SharedTrackerValues shared;
    return shared;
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
