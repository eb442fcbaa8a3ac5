#pragma once
// The wake feature of one running USB tracker: a hidden window on a thread of its own that holds an away-mode
// power request while the tracker enables the feature, puts the computer to sleep on the tracker's sleep report,
// wakes the display on its wake-up report, and tells the tracker of display, suspend and resume events.
#include <memory>
#include <string>

namespace VDNB2
{
class VDCamera_Smart;

class Dormex
{
public:
    /// `camera` must outlive the object. Starts nothing.
    Dormex(const std::string& serialNumber, VDCamera_Smart* camera);
    /// Stops the feature when `Stop` was not called.
    ~Dormex();
    Dormex(const Dormex&) = delete;
    Dormex& operator=(const Dormex&) = delete;

    /// Starts the window thread; once its window exists, the camera posts the tracker's reports to it. False
    /// when no thread could be started.
    bool Start();
    /// Ends the feature: withdraws the power request and the execution state, destroys the window (waiting up
    /// to 1,000 ms for its thread) and takes it off the list of wake windows. The camera no longer posts to it.
    void Stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
} // namespace VDNB2
