#pragma once
// One calibration: the bytes exactly as the tracker delivered them, and a bias per eye that the library adds
// when it sends the calibration back. The bias is never stored in a calibration file.
#include "platform/Mutex.h"
#include <cstdint>
#include <vector>

namespace VDNB2
{
class CalibrationRecord
{
public:
    CalibrationRecord() = default;
    CalibrationRecord(const CalibrationRecord&) = delete;
    CalibrationRecord& operator=(const CalibrationRecord&) = delete;

    /// Takes the mutexes of both records (5,000 ms each) and copies bytes and biases. False, with nothing copied,
    /// when a mutex could not be taken. Assigning a record to itself changes nothing.
    bool AssignFrom(const CalibrationRecord& source);

    int32_t Size() const { return static_cast<int32_t>(m_bytes.size()); }

    // Bias of the left eye (eye 0) and the right eye (eye 1). An application uses one record from one thread
    // at a time; only assignment takes the mutex.
    float m_leftBiasX = 0.0F;
    float m_leftBiasY = 0.0F;
    float m_rightBiasX = 0.0F;
    float m_rightBiasY = 0.0F;
    /// The calibration; empty for a new record.
    std::vector<uint8_t> m_bytes;

private:
    /// Guards the record while it is assigned.
    platform::Mutex m_mutex;
};
} // namespace VDNB2
