#include "core/Log.h"

#include "core/MutexGuard.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include <atomic>
#include <cstdio>
#include <new>

namespace VDNB2
{
namespace
{
constexpr uint32_t kQueueLockTimeout = 5000;
constexpr uint32_t kWriterStopTimeout = 10000;
// Start and Stop wait for each other; one of them lasts at most a queue lock and a writer stop.
constexpr uint32_t kControlLockTimeout = 2 * (kQueueLockTimeout + kWriterStopTimeout);
constexpr uint32_t kWriterStartTimeout = 10000;
// A file is continued only while this much room is left in it.
constexpr int64_t kAppendHeadroom = 128;
constexpr const char* kFinalLine = "Done.";

struct LogSettings
{
    std::string path;
    int32_t maxFileSize = 0;
    int32_t maxFileCount = 0;
    bool echo = false;
    bool operator==(const LogSettings&) const = default;
};

std::string TimePrefix(const platform::LocalTime& t)
{
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "%02d:%02d:%02d:%03d  %02d/%02d/%d - ", t.hour, t.minute, t.second,
                  t.millisecond, t.month, t.day, t.year);
    return prefix;
}

std::string Banner(const platform::LocalTime& t)
{
    std::string stars;
    for (int i = 0; i < 79; ++i)
        stars.push_back(i % 2 == 0 ? '*' : '-');
    char start[64];
    std::snprintf(start, sizeof(start), "Start of session: %02d:%02d:%02d:%03d  %02d/%02d/%d\n\n", t.hour, t.minute,
                  t.second, t.millisecond, t.month, t.day, t.year);
    return "\n\n\n" + stars + "\n" + start;
}

// Digits of the rotation number: those of (count - 1) once taken to single precision.
int RotationDigits(int32_t maxFileCount)
{
    auto highest = static_cast<uint64_t>(static_cast<float>(maxFileCount - 1));
    int digits = 1;
    while (highest >= 10)
    {
        highest /= 10;
        ++digits;
    }
    return digits;
}

// The writer's file: opened before every line, rotated by size and count.
class LogFile
{
public:
    LogFile(LogSettings settings, const platform::LocalTime& startTime, std::atomic<int32_t>& rotationCounter)
        : m_settings(std::move(settings)), m_startTime(startTime), m_rotationCounter(rotationCounter)
    {
    }
    ~LogFile() { Close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    /// The open file with room left, or null when no file is to be written or none could be opened.
    std::FILE* Ensure()
    {
        if (m_file != nullptr)
        {
            const long position = std::ftell(m_file);
            if (position >= 0 && position < m_settings.maxFileSize)
                return m_file;
            Close();
        }
        if (m_settings.path.empty() || m_settings.maxFileSize < 1 || m_settings.maxFileCount < 1)
            return nullptr;
        const std::string name = m_settings.maxFileCount == 1 ? m_settings.path : NextNumberedName();
        const int64_t size = platform::SizeOfFileCreatingIt(name).value_or(0);
        const bool room = size < static_cast<int64_t>(m_settings.maxFileSize) - kAppendHeadroom;
        m_file = platform::OpenStream(name, room ? "at" : "wt");
        // A stream opened for appending may tell only what it wrote since the open, until its first flush; from
        // the end of the file it tells the file's size.
        if (m_file != nullptr && std::fseek(m_file, 0, SEEK_END) != 0)
            Close();
        if (m_file != nullptr)
        {
            const std::string banner = Banner(m_startTime);
            std::fwrite(banner.data(), 1, banner.size(), m_file);
        }
        return m_file;
    }

    void Close()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = nullptr;
    }

private:
    // The path with "_<number>" before its extension; the counter moves on at every attempt.
    std::string NextNumberedName()
    {
        const std::size_t extension = platform::FindExtension(m_settings.path);
        const int32_t number = m_rotationCounter.load();
        m_rotationCounter.store((number + 1) % m_settings.maxFileCount);
        std::string digits = std::to_string(number);
        const auto width = static_cast<std::size_t>(RotationDigits(m_settings.maxFileCount));
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        return m_settings.path.substr(0, extension) + "_" + digits + m_settings.path.substr(extension);
    }

    const LogSettings m_settings;
    const platform::LocalTime m_startTime;
    std::atomic<int32_t>& m_rotationCounter;
    std::FILE* m_file = nullptr;
};

void WriteOut(std::FILE* stream, const std::string& prefix, const std::string& text)
{
    std::fwrite(prefix.data(), 1, prefix.size(), stream);
    std::fwrite(text.data(), 1, text.size(), stream);
}
} // namespace

bool LogQueue::Push(LogEntry entry)
{
    if (entry.text == m_lastLine)
        return false;
    m_lastLine = entry.text;
    m_entries.push_back(std::move(entry));
    if (m_entries.size() > kCapacity)
        m_entries.pop_front();
    return true;
}

void LogQueue::PushUnchecked(LogEntry entry)
{
    m_entries.push_back(std::move(entry));
}

std::optional<LogEntry> LogQueue::Pop()
{
    if (m_entries.empty())
        return std::nullopt;
    LogEntry entry = std::move(m_entries.front());
    m_entries.pop_front();
    return entry;
}

// The synchronisation objects live as long as the state, so Start and Stop never replace them under a caller.
struct Logger::State
{
    platform::Mutex mutex; // guards queue, accepting and echo
    LogQueue queue;
    bool accepting = false; // true from the writer's start until "Done." is queued
    bool echo = false;

    platform::Event data{platform::EventReset::Manual, false}; // set while lines wait
    platform::Event stop{platform::EventReset::Manual, false};
    platform::Event stopped{platform::EventReset::Auto, false};
    platform::Event running{platform::EventReset::Manual, false};
    std::atomic<bool> isRunning{false}; // follows `running`, so that a line outside a run costs no system call

    platform::Mutex control; // serialises Start and Stop; guards settings, writer and writerStarted
    LogSettings settings;
    platform::Thread writer;
    bool writerStarted = false;

    std::atomic<int32_t> rotationCounter{0}; // never reset, so a restarted writer opens the next file

    std::optional<LogEntry> TakeOldest()
    {
        MutexGuard guard(mutex, kQueueLockTimeout);
        if (!guard)
            return std::nullopt;
        std::optional<LogEntry> entry = queue.Pop();
        if (!entry)
            data.Reset();
        return entry;
    }

    void SetAccepting(bool value)
    {
        MutexGuard guard(mutex, kQueueLockTimeout);
        if (guard)
            accepting = value;
    }

    void RunWriter(const LogSettings& writerSettings)
    {
        LogFile file(writerSettings, platform::CurrentLocalTime(), rotationCounter);
        SetAccepting(true);
        stopped.Reset();
        isRunning.store(true);
        running.Set();
        for (;;)
        {
            // The data event comes first, so every queued line is written before the writer stops.
            const auto which = platform::WaitAny({&data, &stop}, platform::kInfinite);
            if (which != std::optional<std::size_t>(0))
                break;
            if (const auto entry = TakeOldest())
            {
                const std::string prefix = TimePrefix(entry->time);
                if (std::FILE* out = file.Ensure())
                    WriteOut(out, prefix, entry->text);
                if (entry->echo)
                {
                    WriteOut(stdout, prefix, entry->text);
                    std::fflush(stdout);
                }
            }
        }
        running.Reset();
        isRunning.store(false);
        SetAccepting(false);
        file.Close(); // before `stopped`, so that the file is whole when Stop returns
        stop.Reset();
        stopped.Set();
    }

    // With `control` held.
    void StopWriter()
    {
        if (!writerStarted)
            return;
        if (writer.IsRunning())
        {
            {
                MutexGuard guard(mutex, kQueueLockTimeout);
                if (guard)
                {
                    accepting = false;
                    queue.PushUnchecked(LogEntry{echo, platform::CurrentLocalTime(), kFinalLine});
                    data.Set();
                }
            }
            stop.Set();
            if (stopped.Wait(kWriterStopTimeout) == platform::WaitResult::Signaled)
                writer.Join(0); // it only returns now; never wait longer, Stop may run while the library unloads
        }
        writer = platform::Thread();
        writerStarted = false;
    }
};

Logger::Logger() : m_state(std::make_shared<State>()) {}

Logger::~Logger()
{
    Stop();
}

bool Logger::Start(const char* path, int32_t maxFileSize, int32_t maxFileCount, bool echo)
{
    State& s = *m_state;
    MutexGuard control(s.control, kControlLockTimeout);
    if (!control)
        return false;
    LogSettings wanted{path != nullptr ? path : "", maxFileSize < 0 ? 0 : maxFileSize,
                       maxFileCount < 0 ? 0 : maxFileCount, echo};
    if (path != nullptr && wanted == s.settings && s.writerStarted && s.writer.IsRunning())
        return true;
    s.StopWriter();
    s.settings = wanted;
    {
        MutexGuard guard(s.mutex, kQueueLockTimeout);
        if (guard)
            s.echo = echo;
    }
    s.stop.Reset();
    s.stopped.Reset();
    s.writerStarted = s.writer.Start([state = m_state, wanted] { state->RunWriter(wanted); });
    if (s.writerStarted)
        s.running.Wait(kWriterStartTimeout);
    return s.writerStarted;
}

bool Logger::Stop()
{
    MutexGuard control(m_state->control, kControlLockTimeout);
    if (control)
        m_state->StopWriter();
    return true;
}

bool Logger::WriteV(const char* format, va_list args)
{
    State& s = *m_state;
    if (!s.isRunning.load())
        return false;
    std::string text;
    AppendFormatV(text, format, args);
    if (text.size() > kLogLineMaxLength)
        text.resize(kLogLineMaxLength);
    text.push_back('\n');
    const platform::LocalTime now = platform::CurrentLocalTime();

    MutexGuard guard(s.mutex, kQueueLockTimeout);
    if (!guard || !s.accepting)
        return false;
    if (s.queue.Push(LogEntry{s.echo, now, std::move(text)}))
        s.data.Set();
    return true;
}

bool Logger::Write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool queued = WriteV(format, args);
    va_end(args);
    return queued;
}

Logger& ProcessLog()
{
    // Never destroyed: the unload teardown and late writers may still use it while statics go away.
    alignas(Logger) static unsigned char storage[sizeof(Logger)];
    static Logger* const log = ::new (storage) Logger();
    return *log;
}

bool LogStart(const char* path, int32_t maxFileSize, int32_t maxFileCount, bool echo)
{
    return ProcessLog().Start(path, maxFileSize, maxFileCount, echo);
}

bool LogStop()
{
    return ProcessLog().Stop();
}

bool LogWrite(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool queued = ProcessLog().WriteV(format, args);
    va_end(args);
    return queued;
}
} // namespace VDNB2
