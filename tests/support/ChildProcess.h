#pragma once
// Runs a function of the test program in a child process, for behaviour that spans processes.
//
//     NB_CHILD_MAIN(OpensTrace) { return UseTheLibrary(arguments) ? 0 : 1; }
//     ...
//     EXPECT_EQ(RunChild("OpensTrace", {"x"}), 0);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VDNB2::test
{
using ChildMain = int (*)(const std::vector<std::string>& arguments);

/// Registers `main` under `name`; NB_CHILD_MAIN does it before the program's main runs.
bool RegisterChildMain(const char* name, ChildMain main);
/// When the program was started as a child, runs the child main it names and gives its result.
/// The test program's main calls it first.
std::optional<int> RunChildMainIfAsked(int argc, char** argv);

/// A child process running one registered child main.
class ChildProcess
{
public:
    /// Starts the test program again, running the child main `name` with `arguments`.
    explicit ChildProcess(const std::string& name, const std::vector<std::string>& arguments = {});
    /// A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsStarted() const;
    /// Waits up to `timeoutMs` for the child to end: its exit code, or nothing while it still runs.
    std::optional<int> Wait(uint32_t timeoutMs);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// Starts a child and waits up to `timeoutMs` for its exit code; nothing when it did not start or end in time.
std::optional<int> RunChild(const std::string& name, const std::vector<std::string>& arguments = {},
                            uint32_t timeoutMs = 60000);
} // namespace VDNB2::test

#define NB_CHILD_MAIN(name)                                                                                            \
    static int NbChildMain_##name(const std::vector<std::string>& arguments);                                          \
    [[maybe_unused]] static const bool g_nbChildRegistered_##name =                                                    \
        ::VDNB2::test::RegisterChildMain(#name, &NbChildMain_##name);                                                  \
    static int NbChildMain_##name([[maybe_unused]] const std::vector<std::string>& arguments)
