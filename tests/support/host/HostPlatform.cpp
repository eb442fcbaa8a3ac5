/*
 * Holds the process-wide switches and lists that tests set and the host platform reads, and maps
 * Windows paths onto a root folder. Single switches are atomics; the lists and the kept root
 * strings share one mutex inside an object that is never destroyed. Root makes a temporary folder
 * on first use unless SetRoot came earlier, and HostPath asks it for every drive path. Queries
 * return copies, so no caller holds a reference into the guarded lists.
 */
#include "HostControls.h"
#include "Immortal.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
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
// shared lock, which would order the threads and hide their races from the sanitizers.
std::atomic<const std::string*> g_root{nullptr};
std::once_flag g_defaultRootOnce;
// One flag for each Folder value, indexed by the enumerator; the size must grow with that enum.
std::array<std::atomic<bool>, 3> g_folderFails{};
std::atomic<bool> g_counterAbsent{false};
std::atomic<bool> g_onlyFakeProcesses{false};
std::atomic<bool> g_processListFails{false};
std::atomic<void (*)()> g_fileMoveHook{nullptr};

struct Lists
{
    std::mutex mutex;
    // Every root ever set stays here, so that a root read just before a change stays valid.
    std::deque<std::string> roots;          // guarded by mutex
    std::set<std::string> missingModules;   // guarded by mutex
    std::vector<FakeProcess> fakeProcesses; // guarded by mutex
};

Lists& TheLists()
{
    static Immortal<Lists> lists;
    return *lists;
}

const std::string* KeepRoot(const std::string& folder)
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    lists.roots.push_back(folder);
    // Adding at the end of a deque does not move its other elements, so pointers handed out
    // earlier stay good. A vector could move the strings.
    return &lists.roots.back();
}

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
// An ordinary global, so its destructor does run at a normal exit. The folder stays empty unless
// the default root was made, and a folder given to SetRoot is not removed.
DefaultRootCleanup g_defaultRootCleanup;

void MakeDefaultRoot()
{
    std::string pattern = (fs::temp_directory_path() / "nimbra2-host-XXXXXX").string();
    // mkdtemp replaces the six X in place, so afterwards `pattern` holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make the host platform's root folder");
    // Noted before the exchange, so the folder is removed even when a SetRoot on another thread
    // wins and it never becomes the root.
    g_defaultRootCleanup.folder = pattern;
    const std::string* expected = nullptr;
    g_root.compare_exchange_strong(expected, KeepRoot(pattern)); // keeps a root set before the first use
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

std::string Root()
{
    // Threads that arrive together make one folder between them. If MakeDefaultRoot throws, the
    // flag stays open and the next call tries again.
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
    // A failure is ignored: the folder becomes the root all the same.
    fs::create_directories(folder, ignored);
    // The release pairs with the acquire in Root, so a thread that sees the new pointer also sees
    // the finished string.
    g_root.store(KeepRoot(folder), std::memory_order_release);
}

std::string HostPath(const std::string& windowsPath)
{
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    // For "c:\a\b" the path is now "c:/a/b", the drive becomes "C", the rest "a/b", and the result
    // "<root>/C/a/b". "C:" alone gives "<root>/C" and "C:\" gives "<root>/C/".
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
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    // Names are stored in lower case and looked up the same way, so case does not matter. Marking
    // a name twice is harmless, as one erase clears it.
    if (missing)
        lists.missingModules.insert(Lower(name));
    else
        lists.missingModules.erase(Lower(name));
}

bool ModuleMissing(const std::string& name)
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    return lists.missingModules.count(Lower(name)) != 0;
}

void AddFakeProcess(const std::string& imagePath, const std::string& originalFilename, const std::string& productName)
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    lists.fakeProcesses.push_back({imagePath, originalFilename, productName});
}

void ClearFakeProcesses()
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    lists.fakeProcesses.clear();
}

std::vector<FakeProcess> FakeProcesses()
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    return lists.fakeProcesses;
}

std::optional<FakeProcess> FindFakeProcess(const std::string& imagePath)
{
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    // The path must match exactly, including case and kind of slash. Of several processes with the
    // same path, the one added first is found.
    for (const FakeProcess& process : lists.fakeProcesses)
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

void SetProcessListFails(bool fails)
{
    g_processListFails.store(fails);
}

bool ProcessListFails()
{
    return g_processListFails.load();
}

void SetFileMoveHook(void (*hook)())
{
    g_fileMoveHook.store(hook);
}

void CallFileMoveHook()
{
    // Loaded once into a local, so that a hook cleared by another thread cannot turn null between
    // the test and the call.
    if (void (*hook)() = g_fileMoveHook.load())
        hook();
}

void ResetControls()
{
    g_fileMoveHook.store(nullptr);
    for (auto& fails : g_folderFails)
        fails.store(false);
    g_counterAbsent.store(false);
    g_onlyFakeProcesses.store(false);
    g_processListFails.store(false);
    Lists& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    // The roots are left alone, because g_root points into them.
    lists.missingModules.clear();
    lists.fakeProcesses.clear();
}
} // namespace VDNB2::host
