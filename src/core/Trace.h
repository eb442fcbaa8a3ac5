#pragma once
// The call trace: when an outside tool asks for it, every exported call leaves one line in a file on the
// desktop, and traced calls of all processes are serialised by a named mutex.
#include <string>

namespace VDNB2
{
/// On process attach: builds the trace id, keeps the module handle and the version text, and switches tracing
/// on when the trace-request event was reset by a tool (setting it again).
void TraceProcessAttach(void* moduleHandle);
/// On process detach: flushes and closes the trace file.
void TraceProcessDetach();
bool IsTracing();
/// The version text kept at attach (read on first use when the library was not attached, as in the host build).
const std::string& LibraryVersionText();

/// One call's trace. Begin takes the trace mutex when tracing is on and writes the opening text; End writes
/// the closing text and releases the mutex, but only when Begin took it. Unbalanced ends release nothing.
class TraceCall
{
public:
    TraceCall() = default;
    ~TraceCall(); ///< releases what Begin took when End was not reached
    TraceCall(const TraceCall&) = delete;
    TraceCall& operator=(const TraceCall&) = delete;

    void Begin(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void End(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool m_holdsMutex = false;
};
} // namespace VDNB2
