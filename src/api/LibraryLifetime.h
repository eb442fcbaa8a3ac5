#pragma once
// How long the library stays in the process.

namespace VDNB2
{
/// Keeps the library loaded until the process ends. Called before the first device start, and after an
/// enumeration that opened a tracker: the threads that a start or an open connection creates run the library's
/// code, and an application may unload the library without stopping its devices, so the code must not go away
/// under them. Once pinned, unloading the library leaves it in place.
void KeepLibraryLoaded();
} // namespace VDNB2
