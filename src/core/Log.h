#pragma once
// The process's one text log: callers queue printf-style lines, a writer thread writes and rotates the files.
//
// The free functions act on the process-wide log. A `Logger` is that log's whole state; the process has one,
// and tests make their own.
#include "core/TextFormat.h"
#include "platform/Time.h"
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace VDNB2
{
/// Longest text of one line, without its line feed.
inline constexpr std::size_t kLogLineMaxLength = 2046;

/// One queued line.
struct LogEntry
{
    bool echo = false;          ///< the echo setting when the line was queued
    platform::LocalTime time{}; ///< when the line was queued
    std::string text;           ///< the text, with its line end
};

/// The queue between the callers and the writer. Not synchronised: the logger guards it with its mutex.
class LogQueue
{
public:
    static constexpr std::size_t kCapacity = 1000;

    /// Queues a line unless it repeats the last one queued; when the queue then holds more than kCapacity
    /// entries, the oldest is dropped. False when it was a repeat (nothing queued).
    bool Push(LogEntry entry);
    /// Queues a line past the repeat test and the bound (the closing "Done.").
    void PushUnchecked(LogEntry entry);
    std::optional<LogEntry> Pop();
    std::size_t Size() const { return m_entries.size(); }

private:
    std::deque<LogEntry> m_entries;
    std::string m_lastLine; ///< never cleared, so a repeat across a restart is dropped too
};

/// A text log with its writer thread. Start, Stop and Write may be called from any thread at any time.
class Logger
{
public:
    Logger();
    ~Logger(); ///< stops the writer
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Starts the writer, or restarts it when a setting changed; with unchanged settings and a running writer it
    /// does nothing. `maxFileSize` in bytes and `maxFileCount` below 1, or an empty or null path, write no file
    /// (echo to standard output still works). Blocks until the writer accepts lines. True when it runs with these
    /// settings.
    bool Start(const char* path, int32_t maxFileSize, int32_t maxFileCount, bool echo);
    /// Queues "Done.", lets the writer write what is queued and waits up to 10 s for it to end. Always true.
    bool Stop();
    /// Formats one line (at most kLogLineMaxLength characters, then a line feed) and queues it. True when it was
    /// queued or dropped as a repeat of the previous line; false when the log does not run or its mutex could
    /// not be taken in 5 s. Never waits for file output.
    bool Write(const char* format, ...) NB_PRINTF_FORMAT(2, 3);
    bool WriteV(const char* format, va_list args);

    struct State;

private:
    std::shared_ptr<State> m_state; ///< shared with the writer thread, which may outlive a stop that timed out
};

/// The process-wide log.
Logger& ProcessLog();

/// ProcessLog().Start(...): called by device start and by applying system settings.
bool LogStart(const char* path, int32_t maxFileSize, int32_t maxFileCount, bool echo);
/// ProcessLog().Stop(): called when the last device stops and by the unload teardown.
bool LogStop();
/// ProcessLog().Write(...): the one log call of every subsystem.
bool LogWrite(const char* format, ...) NB_PRINTF_FORMAT(1, 2);
} // namespace VDNB2
