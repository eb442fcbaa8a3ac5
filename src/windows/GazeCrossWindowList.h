#pragma once
// The cross windows of all devices in the process, and the drawing library that they share while any is open.
#include "platform/Window.h"

#include <vector>

namespace VDNB2
{
/// The cross windows that exist now, of every device: a window is listed from its creation until it is
/// destroyed, shown or hidden. Empty when the list's lock could not be taken within 1,000 ms.
std::vector<platform::WindowHandle> ListedGazeCrossWindows();

/// True while GDI+ is started for the cross windows: from the first listed window until the list is empty again.
bool IsGazeCrossDrawingStarted();
} // namespace VDNB2
