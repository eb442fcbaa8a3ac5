#pragma once
// A small topmost, click-through, half transparent window that shows a coloured cross at a gaze point on the
// screen. Each lives on a thread of its own; the processing thread drives it with messages.
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>

namespace VDNB2
{
class GazeCrossWindow
{
public:
    /// Opens no window.
    GazeCrossWindow(const std::string& title, uint8_t red, uint8_t green, uint8_t blue);
    /// Closes the window, waiting up to 1,000 ms for its thread.
    ~GazeCrossWindow();
    GazeCrossWindow(const GazeCrossWindow&) = delete;
    GazeCrossWindow& operator=(const GazeCrossWindow&) = delete;

    /// Starts the window thread when none runs (the handle of an ended one is closed first); the thread makes,
    /// lists and shows the window. False when it could not be started.
    bool Start();
    /// True while the window thread runs.
    bool IsRunning() const;
    /// True while the window exists.
    bool Exists() const;
    /// Raises the window to the top of the topmost windows (posted).
    void KeepOnTop();
    /// Shows the window without activating it, and hides it; each waits at most 50 ms for the window.
    void Show();
    void Hide();
    /// Moves the cross's centre to (x, y) in percent of the primary screen; waits at most 50 ms for the window.
    void MoveToPercent(double x, double y);
    /// Asks the window to close and waits up to 1,000 ms for its thread; a thread that has not ended by then is
    /// asked again at the next call.
    void Close();

    struct State;

private:
    std::shared_ptr<State> m_state;
    platform::WindowThread m_thread; ///< shares the state with the window thread
};
} // namespace VDNB2
