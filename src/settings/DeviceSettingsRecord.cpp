/*
 * Supplies a device's starting gaze-filter values and assigns and compares whole records, with
 * copy assignment passing through move assignment so that both merge the processing sections
 * alike.
 */
#include "settings/DeviceSettingsRecord.h"
#include <utility>

namespace VDNB2
{
GazeFilterSettings GazeFilterDeviceDefaults()
{
    GazeFilterSettings s;
    s.m_present = true;
    s.m_DeviceGazePointFilterMode = 5;
    s.m_DeviceGazePointFilterValue = 100;
    s.m_DeviceGazePointFilterValue2 = 0;
    s.m_fixedParameter1 = 1000;
    s.m_fixedParameter2 = 1000;
    s.m_DeviceImageProcessingEyesToUse = 2;
    return s;
}

DeviceSettingsRecord& DeviceSettingsRecord::operator=(const DeviceSettingsRecord& source)
{
    // The temporary selects the move overload, and a copy that throws leaves this record
    // untouched.
    return *this = DeviceSettingsRecord(source);
}

DeviceSettingsRecord& DeviceSettingsRecord::operator=(DeviceSettingsRecord&& source) noexcept
{
    // The processing block keeps its sections that the source does not mark present.
    ProcessingSettings processing = m_imageProc.m_processing;
    // Merged into a local first, because assigning m_imageProc below overwrites the block and
    // would lose the sections to be kept.
    processing.MergeFrom(source.m_imageProc.m_processing);
    m_camera = std::move(source.m_camera);
    m_imageProc = source.m_imageProc;
    m_imageProc.m_processing = processing;
    m_gazeFilter = source.m_gazeFilter;
    m_flags = source.m_flags;
    return *this;
}

bool DeviceSettingsRecord::EqualsExceptFlags(const DeviceSettingsRecord& other) const
{
    return m_camera == other.m_camera && m_imageProc == other.m_imageProc && m_gazeFilter == other.m_gazeFilter;
}
} // namespace VDNB2
