#pragma once
// A device's live camera picture in a resizable window of its own: scaled to fit, mirrored left to right, with
// marks on each eye's pupil and glints, the frame rate and the grey value under the mouse in the title. The wheel
// zooms about the mouse, space pauses every display window, a digit key sets the display scale; the window
// remembers its placement in the cache folder.
#include "camera/usb/UsbIncomingRecords.h"

#include <memory>
#include <string>

namespace VDNB2
{
class DisplayWindow
{
public:
    /// `cacheFolder` is the writable cache folder with its trailing separator; empty keeps the placement nowhere.
    /// Opens no window.
    DisplayWindow(const std::string& cacheFolder, const std::string& serialNumber);
    /// Closes the window, waiting up to 1,000 ms for its thread.
    ~DisplayWindow();
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    /// Hands a frame to the window; the first call opens it (asynchronously). False while the window is not
    /// there yet or is closing. The record's pixels are read only during the call.
    bool Update(const FrameResultRecord& record);
    /// Marks the window as closing, asks it to close and waits up to 1,000 ms for its thread; a thread that has
    /// not ended by then is asked again at the next call.
    void Close();

    /// The display scale that the digit keys, the placement files and the first frame of a window set; the
    /// processing thread makes the device's down-sample scale follow it. Shared by every display window.
    static float DisplayScale();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
} // namespace VDNB2
