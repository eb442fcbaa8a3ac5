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

    /// Sets the bias of one eye under the record's mutex (5,000 ms); false, with nothing set, when the mutex could
    /// not be taken.
    bool SetBias(bool rightEye, float x, float y);

    int32_t Size() const { return static_cast<int32_t>(m_bytes.size()); }

    // Bias of the left eye (eye 0) and the right eye (eye 1). A registered record may be assigned by one thread
    // while another saves or sends it: the registry's records are only ever read through a copy made with
    // AssignFrom and changed through AssignFrom and SetBias, which take the mutex. The fields are for records of
    // one thread's own.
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
