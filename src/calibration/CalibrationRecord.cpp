#include "calibration/CalibrationRecord.h"
#include "core/MutexGuard.h"

namespace VDNB2
{
bool CalibrationRecord::AssignFrom(const CalibrationRecord& source)
{
    if (&source == this)
    {
        return true;
    }
    const MutexGuard mine(m_mutex, kRegistryLockTimeout);
    if (!mine)
    {
        return false;
    }
    const MutexGuard theirs(source.m_mutex, kRegistryLockTimeout);
    if (!theirs)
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
} // namespace VDNB2
