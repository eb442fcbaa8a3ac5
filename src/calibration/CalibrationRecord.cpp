#include "calibration/CalibrationRecord.h"
#include "core/MutexGuard.h"
#include <functional>

namespace VDNB2
{
bool CalibrationRecord::AssignFrom(const CalibrationRecord& source)
{
    if (&source == this)
    {
        return true;
    }
    // Both mutexes are taken in one order, whichever record is the target, so that two records assigned to
    // each other at the same time cannot wait for one another.
    const bool mineFirst = std::less<const CalibrationRecord*>{}(this, &source);
    const MutexGuard first(mineFirst ? m_mutex : source.m_mutex, kRegistryLockTimeout);
    if (!first)
    {
        return false;
    }
    const MutexGuard second(mineFirst ? source.m_mutex : m_mutex, kRegistryLockTimeout);
    if (!second)
    {
        return false;
    }
    m_bytes = source.m_bytes;
    m_leftBiasX = source.m_leftBiasX;
    m_leftBiasY = source.m_leftBiasY;
    m_rightBiasX = source.m_rightBiasX;
    m_rightBiasY = source.m_rightBiasY;
    return true;
}

bool CalibrationRecord::SetBias(bool rightEye, float x, float y)
{
    MutexGuard guard(m_mutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    (rightEye ? m_rightBiasX : m_leftBiasX) = x;
    (rightEye ? m_rightBiasY : m_leftBiasY) = y;
    return true;
}
} // namespace VDNB2
