/*
 * Keeps a table of child mains by name and passes the chosen name to the new process in its first
 * argument. The parent puts "--nb-child=<name>" there; the started program matches that prefix,
 * looks the name up and runs the function on the arguments after it.
 */
#include "ChildProcess.h"
#include <cstring>
#include <map>
#include <string_view>

namespace VDNB2::test
{
namespace
{
// Filled by static initialisers before main runs, read only afterwards.
std::map<std::string, ChildMain>& ChildMains()
{
    // Created on first use, so registrations from different source files work whatever order their
    // initialisers run in.
    static std::map<std::string, ChildMain> mains;
    return mains;
}

constexpr std::string_view kChildOption = "--nb-child=";
} // namespace

// The command line of a child: the program, "--nb-child=<name>", then the arguments.
std::vector<std::string> ChildCommandLine(const std::string& program, const std::string& name,
                                          const std::vector<std::string>& arguments)
{
    std::vector<std::string> commandLine{program, std::string(kChildOption) + name};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return commandLine;
}

bool RegisterChildMain(const char* name, ChildMain main)
{
    // emplace keeps the first entry, so registering a name again gives false.
    return ChildMains().emplace(name, main).second;
}

std::optional<int> RunChildMainIfAsked(int argc, char** argv)
{
    if (argc < 2 || std::strncmp(argv[1], kChildOption.data(), kChildOption.size()) != 0)
    {
        return std::nullopt;
    }
    const std::string name(argv[1] + kChildOption.size());
    const auto found = ChildMains().find(name);
    if (found == ChildMains().end())
    {
        return 127;
    }
    return found->second(std::vector<std::string>(argv + 2, argv + argc));
}

std::optional<int> RunChild(const std::string& name, const std::vector<std::string>& arguments, uint32_t timeoutMs)
{
    // Leaving this function destroys the object, which kills a child that outlasted the time-out.
    ChildProcess child(name, arguments);
    if (!child.IsStarted())
    {
        return std::nullopt;
    }
    return child.Wait(timeoutMs);
}
} // namespace VDNB2::test
