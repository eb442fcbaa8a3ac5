#include "HostControls.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

namespace VDNB2::host
{
namespace
{
namespace fs = std::filesystem;

// The root is read by every file operation of every thread; an atomic pointer keeps those reads free of a
// shared lock, which would order the threads and hide their races from the sanitizers. Every root ever set
// stays in g_roots until the process ends, so that a pointer read just before a change stays valid.
std::atomic<const std::string*> g_root{nullptr};
std::mutex g_rootsMutex;
std::deque<std::unique_ptr<const std::string>> g_roots; // guarded by g_rootsMutex

const std::string* KeepRoot(const std::string& folder)
{
    std::lock_guard lock(g_rootsMutex);
    g_roots.push_back(std::make_unique<const std::string>(folder));
    return g_roots.back().get();
}
std::once_flag g_defaultRootOnce;

// Removes the default root when the process ends normally.
struct DefaultRootCleanup
{
    std::string folder;
    ~DefaultRootCleanup()
    {
        if (!folder.empty())
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};
DefaultRootCleanup g_defaultRootCleanup;

void MakeDefaultRoot()
{
    std::string pattern = (fs::temp_directory_path() / "nimbra2-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make the host platform's root folder");
    g_defaultRootCleanup.folder = pattern;
    const std::string* expected = nullptr;
    g_root.compare_exchange_strong(expected, KeepRoot(pattern)); // keeps a root set before the first use
}

std::array<std::atomic<bool>, 3> g_folderFails{};
std::atomic<bool> g_counterAbsent{false};
std::atomic<bool> g_onlyFakeProcesses{false};

std::mutex g_listsMutex;
std::set<std::string> g_missingModules;   // guarded by g_listsMutex
std::vector<FakeProcess> g_fakeProcesses; // guarded by g_listsMutex

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

std::string Root()
{
    std::call_once(g_defaultRootOnce,
                   []
                   {
                       if (g_root.load(std::memory_order_acquire) == nullptr)
                           MakeDefaultRoot();
                   });
    return *g_root.load(std::memory_order_acquire);
}

void SetRoot(const std::string& folder)
{
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    g_root.store(KeepRoot(folder), std::memory_order_release);
}

std::string HostPath(const std::string& windowsPath)
{
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool hasDrive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    if (!hasDrive)
        return path;
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    std::string rest = path.substr(2);
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    std::string mapped = Root() + "/" + drive;
    if (!rest.empty())
        mapped += "/" + rest;
    else if (path.size() > 2)
        mapped += "/";
    return mapped;
}

void SetKnownFolderFails(Folder folder, bool fails)
{
    g_folderFails[static_cast<std::size_t>(folder)].store(fails);
}

bool KnownFolderFails(Folder folder)
{
    return g_folderFails[static_cast<std::size_t>(folder)].load();
}

void SetPerformanceCounterAbsent(bool absent)
{
    g_counterAbsent.store(absent);
}

bool PerformanceCounterAbsent()
{
    return g_counterAbsent.load();
}

void SetModuleMissing(const std::string& name, bool missing)
{
    std::lock_guard lock(g_listsMutex);
    if (missing)
        g_missingModules.insert(Lower(name));
    else
        g_missingModules.erase(Lower(name));
}

bool ModuleMissing(const std::string& name)
{
    std::lock_guard lock(g_listsMutex);
    return g_missingModules.count(Lower(name)) != 0;
}

void AddFakeProcess(const std::string& imagePath, const std::string& originalFilename, const std::string& productName)
{
    std::lock_guard lock(g_listsMutex);
    g_fakeProcesses.push_back({imagePath, originalFilename, productName});
}

void ClearFakeProcesses()
{
    std::lock_guard lock(g_listsMutex);
    g_fakeProcesses.clear();
}

std::vector<FakeProcess> FakeProcesses()
{
    std::lock_guard lock(g_listsMutex);
    return g_fakeProcesses;
}

std::optional<FakeProcess> FindFakeProcess(const std::string& imagePath)
{
    std::lock_guard lock(g_listsMutex);
    for (const FakeProcess& process : g_fakeProcesses)
        if (process.imagePath == imagePath)
            return process;
    return std::nullopt;
}

void SetOnlyFakeProcesses(bool onlyFake)
{
    g_onlyFakeProcesses.store(onlyFake);
}

bool OnlyFakeProcesses()
{
    return g_onlyFakeProcesses.load();
}

void ResetControls()
{
    for (auto& fails : g_folderFails)
        fails.store(false);
    g_counterAbsent.store(false);
    g_onlyFakeProcesses.store(false);
    std::lock_guard lock(g_listsMutex);
    g_missingModules.clear();
    g_fakeProcesses.clear();
}
} // namespace VDNB2::host
