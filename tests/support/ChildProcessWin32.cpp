#include "ChildProcess.h"
#include <windows.h>

namespace VDNB2::test
{
std::vector<std::string> ChildCommandLine(const std::string& program, const std::string& name,
                                          const std::vector<std::string>& arguments);

namespace
{
// Quotes one argument so that the child's command-line parser gives it back unchanged.
std::string Quoted(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand as they are.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string OwnProgramPath()
{
    std::string path(MAX_PATH, '\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
        {
            return {};
        }
        if (length < path.size())
        {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
} // namespace

struct ChildProcess::Impl
{
    PROCESS_INFORMATION process{};
    bool ended = false;
};

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& arguments)
{
    const std::string program = OwnProgramPath();
    if (program.empty())
    {
        return;
    }
    std::string commandLine;
    for (const std::string& argument : ChildCommandLine(program, name, arguments))
    {
        commandLine += (commandLine.empty() ? "" : " ") + Quoted(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    auto impl = std::make_unique<Impl>();
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &impl->process))
    {
        CloseHandle(impl->process.hThread);
        m_impl = std::move(impl);
    }
}

ChildProcess::~ChildProcess()
{
    if (!m_impl)
    {
        return;
    }
    if (!m_impl->ended)
    {
        TerminateProcess(m_impl->process.hProcess, 1);
        WaitForSingleObject(m_impl->process.hProcess, INFINITE);
    }
    CloseHandle(m_impl->process.hProcess);
}

bool ChildProcess::IsStarted() const
{
    return m_impl != nullptr;
}

std::optional<int> ChildProcess::Wait(uint32_t timeoutMs)
{
    if (!m_impl || WaitForSingleObject(m_impl->process.hProcess, timeoutMs) != WAIT_OBJECT_0)
    {
        return std::nullopt;
    }
    m_impl->ended = true;
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(m_impl->process.hProcess, &exitCode))
    {
        return std::nullopt;
    }
    return static_cast<int>(exitCode);
}
} // namespace VDNB2::test
