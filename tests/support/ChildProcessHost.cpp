/*
 * Implements ChildProcess on POSIX calls. The constructor spawns the running program again, Wait
 * polls until the child ends or the time is up, and the destructor kills and collects a child
 * whose end was not seen. The process id and the ended mark in Impl link the three.
 */
#include "ChildProcess.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace VDNB2::test
{
std::vector<std::string> ChildCommandLine(const std::string& program, const std::string& name,
                                          const std::vector<std::string>& arguments);

namespace
{
constexpr auto kPollInterval = std::chrono::milliseconds(2);
}

struct ChildProcess::Impl
{
    pid_t pid = -1;
    bool ended = false;
};

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& arguments)
{
    const std::string program = "/proc/self/exe";
    std::vector<std::string> commandLine = ChildCommandLine(program, name, arguments);
    std::vector<char*> argv;
    // The pointers refer to the strings in commandLine, which must stay unchanged until the spawn;
    // the list has to end in a null pointer.
    for (std::string& argument : commandLine)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
    {
        m_impl = std::make_unique<Impl>();
        m_impl->pid = pid;
    }
}

ChildProcess::~ChildProcess()
{
    if (m_impl && !m_impl->ended)
    {
        kill(m_impl->pid, SIGKILL);
        int status = 0;
        // Collects the killed child, which would otherwise remain as a zombie; the call is
        // repeated when a signal interrupts it.
        while (waitpid(m_impl->pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

bool ChildProcess::IsStarted() const
{
    return m_impl != nullptr;
}

std::optional<int> ChildProcess::Wait(uint32_t timeoutMs)
{
    if (!m_impl)
    {
        return std::nullopt;
    }
    // waitpid has no time-out, so the child's end is polled for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        const pid_t result = waitpid(m_impl->pid, &status, WNOHANG);
        if (result == m_impl->pid)
        {
            // The system may reuse a process id once it is collected, so this mark keeps the
            // destructor from signalling it.
            m_impl->ended = true;
            // A child ended by a signal gives 128 plus the signal number, so SIGKILL (9) gives
            // 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (result < 0 && errno != EINTR)
        {
            return std::nullopt;
        }
        // Checked after the poll, so a time-out of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}
} // namespace VDNB2::test
