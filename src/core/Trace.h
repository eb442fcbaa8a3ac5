#pragma once
// The call trace: when an outside tool asks for it, every exported call leaves one line in a file on the
// desktop, and traced calls of all processes are serialised by a named mutex.
//
// A tool asks by resetting the named event kTraceRequestEventName; the next process that loads the library
// traces and sets the event again, so that one process answers each request. Tracing is decided once, at load.
//
// Texts are formatted with AppendFormatV (core/TextFormat.h): C99 formats ("%lld" for 64-bit values), a null
// "%s" argument is written as "(null)". A "%s" argument must otherwise be a terminated text; an export that
// traces a buffer it filled itself makes sure the buffer is terminated first.
#include "core/TextFormat.h"
#include "platform/Mutex.h"
#include "platform/Time.h"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace VDNB2
{
inline constexpr const char* kTraceRequestEventName = "VDRXNB2APINotTraceOutputEvent";
inline constexpr const char* kTraceMutexName = "VDRXNB2APITraceOutputMutex";

/// "year-month-day-hour-minute-second-tick", the part of the trace file's name that tells runs apart.
std::string BuildTraceId(const platform::LocalTime& time, uint32_t tickCount);

/// Who traces, and into which file.
struct TraceIdentity
{
    std::string traceId;
    std::string processPath;
    std::string libraryPath;
};

/// The trace state: off until switched on, then one file, opened by the first traced call, shared by all threads
/// under the named trace mutex. The process has one (ProcessTracer); tests make their own.
class Tracer
{
public:
    Tracer();
    ~Tracer(); ///< closes the file
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    /// Switches tracing on for good; later calls change nothing. Called before the first traced call.
    void SwitchOn(TraceIdentity identity);
    bool IsOn() const { return m_on.load(std::memory_order_acquire); }
    /// Flushes and closes the file, waiting a bounded time for a call that traces right now. A file left by a
    /// thread that ended inside a call is not touched: every finished line is on disk already.
    void Close();

    /// The trace file: the desktop folder, or "C:\temp" when it cannot be told, then "\VDNB2Trace_<id>.txt".
    std::string FilePath() const;

    /// Takes the trace mutex (without time-out; the same thread may take it again) and writes the opening
    /// text. True when the mutex was taken and must be given back with EndV.
    bool BeginV(const char* format, va_list args);
    /// Writes the closing text and the line end, then releases the mutex. Only after a BeginV that gave true.
    void EndV(const char* format, va_list args);
    /// Ends the line without a closing text and releases the mutex, after a BeginV that gave true (a call left
    /// by an exception).
    void Abandon();

private:
    void OpenFileIfNeeded();

    std::atomic<bool> m_on{false};
    TraceIdentity m_identity; ///< written before m_on is set, read only after
    platform::Mutex m_mutex;
    std::FILE* m_file = nullptr; ///< guarded by m_mutex
};

/// The process's tracer.
Tracer& ProcessTracer();

/// On process attach: builds the trace id, keeps the module handle and the version text, and switches tracing
/// on when the trace-request event was reset by a tool (setting it again).
void TraceProcessAttach(void* moduleHandle);
/// On process detach: flushes and closes the trace file.
void TraceProcessDetach();
bool IsTracing();
/// The module handle kept at attach (null before).
void* TracedModuleHandle();
/// The version text kept at attach (read on first use when the library was not attached, as in the host build).
const std::string& LibraryVersionText();

/// One call's trace line. Begin takes the trace mutex when tracing is on and writes the opening text; End writes
/// the closing text and releases the mutex, but only when Begin took it: an End without a Begin writes and
/// releases nothing. A TraceCall that ends without End releases what Begin took.
class TraceCall
{
public:
    explicit TraceCall(Tracer& tracer = ProcessTracer()) : m_tracer(tracer) {}
    ~TraceCall();
    TraceCall(const TraceCall&) = delete;
    TraceCall& operator=(const TraceCall&) = delete;

    void Begin(const char* format, ...) NB_PRINTF_FORMAT(2, 3);
    void End(const char* format, ...) NB_PRINTF_FORMAT(2, 3);

private:
    Tracer& m_tracer;
    bool m_holdsMutex = false;
};
} // namespace VDNB2
