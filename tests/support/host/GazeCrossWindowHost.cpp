// The host has no window system: a cross window never opens, and none is ever listed.
#include "windows/GazeCrossWindow.h"
#include "windows/GazeCrossWindowList.h"

namespace VDNB2
{
// Refuses in Prepare and ignores everything else; it gives m_thread a window kind to be built
// with.
struct GazeCrossWindow::State final : platform::WindowKind
{
    bool Prepare(platform::WindowDescription&) override { return false; }
    void Created(platform::WindowHandle) override {}
    intptr_t HandleMessage(platform::WindowHandle, uint32_t, uintptr_t, intptr_t) override { return 0; }
};

GazeCrossWindow::GazeCrossWindow(const std::string&, uint8_t, uint8_t, uint8_t)
    : m_state(std::make_shared<State>()), m_thread(m_state)
{
}

GazeCrossWindow::~GazeCrossWindow() = default;

// Fails without touching m_thread, in step with IsRunning and Exists, which answer false whatever
// was called before.
bool GazeCrossWindow::Start()
{
    return false;
}

bool GazeCrossWindow::IsRunning() const
{
    return false;
}

bool GazeCrossWindow::Exists() const
{
    return false;
}

// This and the calls below have no window to act on, so they may come in any order, before or
// after Start.
void GazeCrossWindow::KeepOnTop() {}

void GazeCrossWindow::Show() {}

void GazeCrossWindow::Hide() {}

void GazeCrossWindow::MoveToPercent(double, double) {}

void GazeCrossWindow::Close() {}

// Always empty, so a caller that loops over the result does nothing.
std::vector<platform::WindowHandle> ListedGazeCrossWindows()
{
    return {};
}

bool IsGazeCrossDrawingStarted()
{
    return false;
}
} // namespace VDNB2
