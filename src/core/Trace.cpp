#include "core/Trace.h"

#include "core/Clock.h"
#include "core/Version.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include <charconv>
#include <new>

namespace VDNB2
{
namespace
{
// Used only when the desktop folder cannot be told.
constexpr const char* kFallbackTraceFolder = "C:\\temp";
// How long the unload waits for a call that traces right now before it leaves the file to the runtime.
constexpr uint32_t kTraceCloseTimeout = 2000;

std::atomic<void*> g_moduleHandle{nullptr};

bool Owns(platform::WaitResult result)
{
    return result == platform::WaitResult::Signaled || result == platform::WaitResult::Abandoned;
}

void Put(std::FILE* file, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), file);
}

// "<thread id>, <milliseconds with two decimals>, " in the same digits in every locale.
std::string LineHead()
{
    char buffer[64];
    char* const end = buffer + sizeof(buffer);
    auto result = std::to_chars(buffer, end, platform::CurrentThreadId());
    std::string head(buffer, result.ptr);
    result = std::to_chars(buffer, end, PCTime(), std::chars_format::fixed, 2);
    head += ", ";
    head.append(buffer, result.ptr);
    head += ", ";
    return head;
}

// The request event lives as long as the process, so that the name stays known between two loads.
platform::Event& TraceRequestEvent()
{
    static platform::Event event =
        platform::Event::CreateNamed(kTraceRequestEventName, platform::EventReset::Manual, true);
    return event;
}
} // namespace

std::string BuildTraceId(const platform::LocalTime& time, uint32_t tickCount)
{
    char id[256];
    std::snprintf(id, sizeof(id), "%02d-%02d-%02d-%02d-%02d-%02d-%lu", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, static_cast<unsigned long>(tickCount));
    return id;
}

Tracer::Tracer() : m_mutex(kTraceMutexName) {}

Tracer::~Tracer()
{
    Close();
}

void Tracer::SwitchOn(TraceIdentity identity)
{
    if (IsOn())
        return; // the identity is read without a lock once tracing is on
    m_identity = std::move(identity);
    m_on.store(true, std::memory_order_release);
}

void Tracer::Close()
{
    if (!IsOn())
        return;
    const platform::WaitResult result = m_mutex.Wait(kTraceCloseTimeout);
    if (!Owns(result))
        return;
    // A thread that ended inside a traced call may have left the stream locked; the process is ending then, and
    // closing could wait for good.
    if (result == platform::WaitResult::Signaled && m_file != nullptr)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_mutex.Release();
}

std::string Tracer::FilePath() const
{
    std::string folder = platform::GetFolderPath(platform::KnownFolder::Desktop);
    if (folder.empty())
        folder = kFallbackTraceFolder;
    return folder + "\\VDNB2Trace_" + m_identity.traceId + ".txt";
}

void Tracer::OpenFileIfNeeded()
{
    if (m_file != nullptr)
        return;
    m_file = platform::OpenStream(FilePath(), "at");
    if (m_file == nullptr)
        return; // this call goes untraced; the next one tries again
    Put(m_file, "EXE PATH = " + m_identity.processPath + "\n");
    Put(m_file, "DLL PATH = " + m_identity.libraryPath + "\n");
}

bool Tracer::BeginV(const char* format, va_list args)
{
    if (!IsOn() || !Owns(m_mutex.Wait(platform::kInfinite)))
        return false;
    try
    {
        OpenFileIfNeeded();
        if (m_file != nullptr)
        {
            std::string line = LineHead();
            AppendFormatV(line, format, args);
            line += ", ";
            Put(m_file, line);
        }
    }
    catch (...)
    {
        // Out of memory: the line stays short, and the mutex is still given back by EndV.
    }
    return true;
}

void Tracer::EndV(const char* format, va_list args)
{
    try
    {
        if (m_file != nullptr)
        {
            std::string line;
            AppendFormatV(line, format, args);
            line += "\n";
            Put(m_file, line);
            std::fflush(m_file);
        }
    }
    catch (...)
    {
    }
    m_mutex.Release();
}

void Tracer::Abandon()
{
    if (m_file != nullptr)
    {
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
    m_mutex.Release();
}

Tracer& ProcessTracer()
{
    // Never destroyed: calls may still trace while the statics of the library go away.
    alignas(Tracer) static unsigned char storage[sizeof(Tracer)];
    static Tracer* const tracer = ::new (storage) Tracer();
    return *tracer;
}

void TraceProcessAttach(void* moduleHandle)
{
    TraceIdentity identity;
    identity.traceId = BuildTraceId(platform::CurrentLocalTime(), platform::TickCount());
    g_moduleHandle.store(moduleHandle);
    (void)LibraryVersionText();
    Tracer& tracer = ProcessTracer();
    const platform::Event& request = TraceRequestEvent();
    // A tool asks for a trace by resetting the event; the first process to see it answers and sets it again.
    if (!request.IsValid() || request.Wait(0) != platform::WaitResult::Timeout)
        return;
    request.Set();
    identity.libraryPath = platform::ModuleFileName(moduleHandle);
    identity.processPath = platform::CurrentProcessPath();
    tracer.SwitchOn(std::move(identity));
}

void TraceProcessDetach()
{
    ProcessTracer().Close();
}

bool IsTracing()
{
    return ProcessTracer().IsOn();
}

void* TracedModuleHandle()
{
    return g_moduleHandle.load();
}

const std::string& LibraryVersionText()
{
    static const std::string text = GetLibraryVersion();
    return text;
}

TraceCall::~TraceCall()
{
    if (m_holdsMutex)
        m_tracer.Abandon();
}

void TraceCall::Begin(const char* format, ...)
{
    if (m_holdsMutex)
        return;
    va_list args;
    va_start(args, format);
    m_holdsMutex = m_tracer.BeginV(format, args);
    va_end(args);
}

void TraceCall::End(const char* format, ...)
{
    if (!m_holdsMutex)
        return;
    va_list args;
    va_start(args, format);
    m_tracer.EndV(format, args);
    va_end(args);
    m_holdsMutex = false;
}
} // namespace VDNB2
