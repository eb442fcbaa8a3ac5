#pragma once
// The process's one text log: callers queue printf-style lines, a writer thread writes and rotates the files.
#include <cstdint>

namespace VDNB2
{
/// Starts (or restarts with changed settings) the writer. True when it runs with these settings.
bool LogStart(const char* path, int32_t maxFileSize, int32_t maxFileCount, bool echo);
/// Queues "Done.", stops the writer and waits for it; always true.
bool LogStop();
/// Formats and queues one line; false when the log does not run or its mutex could not be taken.
bool LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace VDNB2
