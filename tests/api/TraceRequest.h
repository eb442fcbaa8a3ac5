#pragma once
// Asking the library for a call trace as an outside tool does, in the way of each build.
#include <string>

namespace VDNB2::test
{
/// In the test process: resets the trace-request event, so that the next process that loads the library traces.
void RequestTraceForNextProcess();
/// In a child process: makes sure that the library of this process traces (in the Windows build it did so
/// when it was loaded, after the request above). False when tracing could not be switched on.
bool MakeLibraryTrace();
/// True when another thread could take the trace mutex right now (and gave it back).
bool TraceMutexIsFreeForOtherThreads();
/// Takes (or releases) the trace mutex on the calling thread, as a traced call of another module would.
bool TakeTraceMutex();
void ReleaseTraceMutex();
} // namespace VDNB2::test
