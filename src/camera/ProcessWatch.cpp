#include "camera/ProcessWatch.h"
#include "core/MutexGuard.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include <cstdio>

namespace VDNB2
{
namespace
{
constexpr uint32_t kScanIntervalMs = 2000;
constexpr const char* kExeSuffix = ".exe";
} // namespace

struct ProcessWatch::State
{
    platform::Mutex foundMutex;
    platform::Mutex nameMutex;
    platform::Event rescan{platform::EventReset::Manual, false};
    platform::Event scanDone{platform::EventReset::Manual, true}; ///< reset while a requested scan runs
    platform::Event quit{platform::EventReset::Auto, false};
    std::set<std::string> watchList; ///< guarded by nameMutex
    std::set<std::string> found;     ///< guarded by foundMutex

    bool IsWatched(const std::string& name) const
    {
        MutexGuard guard(nameMutex, kRegistryLockTimeout);
        return guard && watchList.count(NormalizeProcessName(name)) != 0;
    }
};

namespace
{
/// True when the OriginalFilename or the ProductName of one of the version block's languages is watched.
bool VersionBlockIsWatched(const ProcessWatch::State& state, const std::string& imagePath)
{
    const std::vector<uint8_t> block = platform::ReadVersionBlock(imagePath);
    if (block.empty())
        return false;
    for (const auto& [language, codePage] : platform::VersionTranslations(block))
    {
        for (const char* entry : {"OriginalFilename", "ProductName"})
        {
            char query[64];
            std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", unsigned{language},
                          unsigned{codePage}, entry);
            const auto value = platform::VersionString(block, query);
            if (value && state.IsWatched(*value))
                return true;
        }
    }
    return false;
}

std::set<std::string> ScanProcesses(const ProcessWatch::State& state)
{
    std::set<std::string> found;
    for (const std::string& image : platform::RunningProcessImages())
    {
        const std::string fileName = image.substr(platform::FindFileName(image));
        // A match through the version block is entered under the process's own file name.
        if (state.IsWatched(fileName) || VersionBlockIsWatched(state, image))
            found.insert(NormalizeProcessName(fileName));
    }
    return found;
}

void WatchThread(const std::shared_ptr<ProcessWatch::State>& state)
{
    for (;;)
    {
        std::size_t watched = 0;
        {
            MutexGuard guard(state->nameMutex, kRegistryLockTimeout);
            if (guard)
                watched = state->watchList.size();
        }
        // Without names to watch the thread sleeps until it is asked for a scan or to end.
        const auto signalled =
            platform::WaitAny({&state->quit, &state->rescan}, watched == 0 ? platform::kInfinite : kScanIntervalMs);
        if (signalled == 0u)
        {
            state->scanDone.Set(); // nobody waits for a scan that will not come
            return;
        }
        if (signalled == 1u)
        {
            state->rescan.Reset();
            state->scanDone.Reset();
        }
        std::set<std::string> found = ScanProcesses(*state);
        {
            MutexGuard guard(state->foundMutex, kRegistryLockTimeout);
            if (guard)
                state->found = std::move(found);
        }
        state->scanDone.Set();
    }
}
} // namespace

std::string NormalizeProcessName(const std::string& name)
{
    std::string normal = name;
    for (char& c : normal)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const std::size_t suffix = normal.rfind(kExeSuffix);
    if (suffix != std::string::npos)
        normal.erase(suffix);
    return normal;
}

ProcessWatch::ProcessWatch() : m_state(std::make_shared<State>()) {}

ProcessWatch::~ProcessWatch()
{
    // The thread owns a share of the state, so it may run on and end by itself after this object is gone.
    m_state->quit.Set();
}

bool ProcessWatch::AddWatchedName(const std::string& name)
{
    {
        MutexGuard guard(m_state->nameMutex, kRegistryLockTimeout);
        if (!guard)
            return false;
        m_state->watchList.insert(name);
    }
    {
        // While the thread runs, answers wait for the scan that this name asks for.
        MutexGuard threadGuard(m_threadMutex, kRegistryLockTimeout);
        if (threadGuard && m_thread.IsRunning())
            m_state->scanDone.Reset();
    }
    m_state->rescan.Set();
    return true;
}

bool ProcessWatch::IsWatched(const std::string& name) const
{
    return m_state->IsWatched(name);
}

void ProcessWatch::SetFoundProcesses(const std::set<std::string>& found)
{
    MutexGuard guard(m_state->foundMutex, kRegistryLockTimeout);
    if (guard)
        m_state->found = found;
}

bool ProcessWatch::IsClear() const
{
    if (m_state->scanDone.Wait(kRegistryLockTimeout) != platform::WaitResult::Signaled)
        return true;
    MutexGuard guard(m_state->foundMutex, kRegistryLockTimeout);
    return !guard || m_state->found.empty();
}

bool ProcessWatch::StartThread()
{
    MutexGuard guard(m_threadMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    if (m_thread.IsRunning())
        return true;
    // A quit request left over from an earlier stop must not end the new thread.
    m_state->quit.Reset();
    return m_thread.Start([state = m_state] { WatchThread(state); }, platform::ThreadPriority::Lowest);
}

bool ProcessWatch::StopThread(uint32_t timeoutMs)
{
    MutexGuard guard(m_threadMutex, kRegistryLockTimeout);
    if (!guard)
        return false;
    if (!m_thread.IsRunning())
        return true;
    m_state->quit.Set();
    const bool ended = m_thread.Join(timeoutMs);
    if (ended)
        m_state->scanDone.Set();
    return ended;
}

bool ProcessWatch::IsThreadRunning() const
{
    MutexGuard guard(m_threadMutex, kRegistryLockTimeout);
    return guard && m_thread.IsRunning();
}
} // namespace VDNB2
