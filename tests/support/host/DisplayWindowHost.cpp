// Without a window system no display window ever opens: each frame only sets the display scale, as the first
// frame of a window does.
#include "windows/DisplayWindow.h"

#include <atomic>

namespace VDNB2
{
namespace
{
std::atomic<float> g_displayScale{1.0f};
} // namespace

struct DisplayWindow::State
{
};

DisplayWindow::DisplayWindow(const std::string&, const std::string&) : m_state(std::make_shared<State>()) {}

DisplayWindow::~DisplayWindow() = default;

bool DisplayWindow::Update(const FrameResultRecord& record)
{
    g_displayScale.store(record.frame.imageScale);
    return false;
}

void DisplayWindow::Close() {}

float DisplayWindow::DisplayScale()
{
    return g_displayScale.load();
}
} // namespace VDNB2
