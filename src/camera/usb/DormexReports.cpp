/*
 * Translates a report code into its log line, window message and awake state, and holds raw codes
 * in arrival order for later handling. The queue and the translation are independent: a code is
 * stored without being looked up.
 */
#include "camera/usb/DormexReports.h"

namespace VDNB2
{
DormexReportAction DescribeDormexReport(uint32_t code)
{
    switch (static_cast<DormexReportCode>(code))
    {
    case DormexReportCode::Disabled:
        return {"VDCamera_Smart::CallBackData, Dormex Disabled", DormexWindowMessage::Disable, true};
    case DormexReportCode::Enabled:
        return {"VDCamera_Smart::CallBackData, Dormex Enabled", DormexWindowMessage::Enable, true};
    case DormexReportCode::EnableNotAllowed:
        return {"VDCamera_Smart::CallBackData, Dormex Enable not allowed by Tarsel", DormexWindowMessage::Disable,
                true};
    case DormexReportCode::SleepNotEnabled:
        return {"VDCamera_Smart::CallBackData, Dormex Sleep commanded but not enabled", std::nullopt, true};
    case DormexReportCode::WakeupEvent:
        return {"VDCamera_Smart::CallBackData, Dormex Wakeup Event", DormexWindowMessage::Wake, true};
    case DormexReportCode::SleepEvent:
        return {"VDCamera_Smart::CallBackData, Dormex Sleep Event", DormexWindowMessage::Sleep, false};
    }
    // Reached by a code that matches no case. Only this action sets textTakesCode, so its text
    // needs the code filled in before it is logged.
    return {"VDCamera_Smart::CallBackData, Dormex Unknown Report - %d", std::nullopt, true, true};
}

bool DormexReportQueue::Push(uint32_t code)
{
    // A full queue refuses the new code and keeps the ten older ones.
    if (m_codes.size() >= kLimit)
        return false;
    m_codes.push_back(code);
    return true;
}

std::optional<uint32_t> DormexReportQueue::Pop()
{
    if (m_codes.empty())
        return std::nullopt;
    const uint32_t code = m_codes.front();
    m_codes.pop_front();
    return code;
}
} // namespace VDNB2
