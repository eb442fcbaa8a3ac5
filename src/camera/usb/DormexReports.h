#pragma once
// What the tracker's wake-feature reports mean to the camera, and the reports that wait for the wake window.
#include "camera/usb/UsbIncomingRecords.h"
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace VDNB2
{
/// Window messages of the wake window.
enum class DormexWindowMessage : uint32_t
{
    Destroy = 0x8001, ///< end the window and its thread
    Sleep = 0x8002,
    Wake = 0x8003,
    Disable = 0x8004, ///< the feature is off: disabled, or not allowed
    Enable = 0x8005,
    Status = 0x8006,      ///< report the state to the tracker
    ThreadReady = 0x800A, ///< the window exists: follow the power settings
};

/// What a report does: the line it logs, the message it posts to the wake window, and whether the tracker is
/// awake afterwards.
struct DormexReportAction
{
    const char* logText = nullptr;
    std::optional<DormexWindowMessage> message;
    bool awake = true;
    bool textTakesCode = false; ///< logText is a format with one %d, for the code
};

DormexReportAction DescribeDormexReport(uint32_t code);

/// Report codes that arrived before the wake window existed, oldest first, at most kLimit. Used only by the data
/// callback's thread.
class DormexReportQueue
{
public:
    static constexpr std::size_t kLimit = 10;

    /// False, with the code dropped, when kLimit codes wait already.
    bool Push(uint32_t code);
    std::optional<uint32_t> Pop();
    std::size_t Size() const { return m_codes.size(); }

private:
    std::deque<uint32_t> m_codes;
};
} // namespace VDNB2
