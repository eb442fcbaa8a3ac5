// Checks the layering of the sources in src/ and include/, and prints each breach with its file and line:
// - a folder of src/ includes only from itself, from a floor below it and from include/; include/ only from itself;
// - no file reaches itself through its includes;
// - the Windows SDK headers, the Win32 platform's own headers and conditionals on the platform appear only in the
//   sources that are Windows by nature;
// - the floors table of docs/architecture.md names exactly the folders that each floor includes from.
// Usage: nb_check_floors <source root>. Exits with 0 when all holds, 1 when something does not, 2 on bad usage.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Floor
{
    const char* folder; // under src/; its subfolders (camera/usb, platform/win32) belong to it
    int level;
};

constexpr Floor kFloors[] = {
    {"platform", 0},  {"core", 1},    {"settings", 2}, {"calibration", 2}, {"camera", 3},
    {"imageproc", 4}, {"windows", 4}, {"power", 4},    {"device", 5},      {"api", 6},
};
// The public header: usable by every floor, and itself below them all.
constexpr const char* kPublicFolder = "include";
constexpr int kPublicLevel = -1;

// Compared without regard to case, as Windows finds them.
const std::set<std::string> kWindowsHeaders = {
    "windows.h", "windowsx.h", "winbase.h",  "windef.h",   "winnt.h",    "winuser.h",  "wingdi.h",   "winerror.h",
    "winreg.h",  "winver.h",   "winsock.h",  "winsock2.h", "ws2ipdef.h", "ws2tcpip.h", "iphlpapi.h", "setupapi.h",
    "winusb.h",  "winioctl.h", "usbiodef.h", "usbioctl.h", "devguid.h",  "initguid.h", "cfgmgr32.h", "dbt.h",
    "gdiplus.h", "powrprof.h", "psapi.h",    "shlobj.h",   "shlwapi.h",  "shellapi.h", "objbase.h",  "tlhelp32.h",
    "dwmapi.h",  "commctrl.h", "mmsystem.h", "tchar.h",    "io.h",       "process.h",  "direct.h",
};
const std::set<std::string> kSourceExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
const std::set<std::string> kPlatformMacros = {
    "_WIN32",     "_WIN64",    "WIN32",         "_WINDOWS",    "__WINDOWS__", "__MINGW32__",    "__MINGW64__",
    "__CYGWIN__", "__linux__", "__linux",       "linux",       "__unix__",    "__unix",         "unix",
    "__APPLE__",  "__MACH__",  "__gnu_linux__", "__ANDROID__", "__FreeBSD__", "_POSIX_VERSION",
};

struct Include
{
    int line;
    std::string name;
    bool quoted;
    std::optional<fs::path> target; // relative to the root, when the name is one of our files
};

struct Source
{
    std::string unit; // the floor folder, or include
    int level;
    bool windowsPlace;
    std::vector<Include> includes;
};

int g_failures = 0;

void Fail(const fs::path& file, int line, const std::string& message)
{
    std::printf("%s:%d: %s\n", file.generic_string().c_str(), line, message.c_str());
    ++g_failures;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<Floor> FloorOf(const std::string& unit)
{
    for (const Floor& floor : kFloors)
    {
        if (unit == floor.folder)
        {
            return floor;
        }
    }
    return std::nullopt;
}

/// The sources that are Windows by nature: the Win32 platform, the Win32 windows of two floors, and the DLL's
/// entry beside the code that keeps the DLL loaded.
bool IsWindowsPlace(const fs::path& relative)
{
    const std::string text = relative.generic_string();
    const std::string folder = relative.parent_path().generic_string();
    const std::string stem = relative.stem().string();
    return text.starts_with("src/platform/win32/") ||
           ((folder == "src/windows" || folder == "src/power") && stem.ends_with("Win32")) ||
           text == "src/api/DllMain.cpp" || text == "src/api/LibraryLifetimeWin32.cpp";
}

/// Finds an included file as the compiler does: beside the including file (for quotes), then in src/ and include/.
/// Gives the file relative to the root, or nothing for a header of the system.
std::optional<fs::path> Resolve(const fs::path& root, const fs::path& relative, const Include& include)
{
    std::vector<fs::path> bases = {root / "src", root / kPublicFolder};
    if (include.quoted)
    {
        bases.insert(bases.begin(), root / relative.parent_path());
    }
    for (const fs::path& base : bases)
    {
        const fs::path candidate = (base / include.name).lexically_normal();
        if (fs::is_regular_file(candidate))
        {
            return candidate.lexically_relative(root);
        }
    }
    return std::nullopt;
}

Source Read(const fs::path& root, const fs::path& relative)
{
    static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex conditionLine(R"(^\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*))");
    static const std::regex identifier(R"([A-Za-z_][A-Za-z0-9_]*)");

    Source source;
    const std::string top = relative.begin()->string();
    source.unit = top == kPublicFolder ? top : std::next(relative.begin())->string();
    source.windowsPlace = IsWindowsPlace(relative);
    if (top == kPublicFolder)
    {
        source.level = kPublicLevel;
    }
    else if (const std::optional<Floor> floor = FloorOf(source.unit))
    {
        source.level = floor->level;
    }
    else
    {
        Fail(relative, 1, "src/" + source.unit + " is in no folder of a floor");
        source.level = kPublicLevel;
    }

    std::ifstream in(root / relative);
    std::string text;
    std::smatch match;
    for (int line = 1; std::getline(in, text); ++line)
    {
        if (std::regex_search(text, match, includeLine))
        {
            Include include{line, match[2].str(), match[1].str() == "\"", std::nullopt};
            include.target = Resolve(root, relative, include);
            const bool ours =
                include.target &&
                (include.target->begin()->string() == "src" || include.target->begin()->string() == kPublicFolder) &&
                kSourceExtensions.contains(include.target->extension().string());
            if ((include.quoted || include.target) && !ours)
            {
                Fail(relative, line, "\"" + include.name + "\" is no source of src/ or include/");
                include.target.reset();
            }
            const bool win32Platform =
                include.target && include.target->generic_string().starts_with("src/platform/win32/");
            if ((kWindowsHeaders.contains(Lower(include.name)) || win32Platform) && !source.windowsPlace)
            {
                const std::string written = include.quoted ? "\"" + include.name + "\"" : "<" + include.name + ">";
                Fail(relative, line, written + " outside the Windows sources");
            }
            source.includes.push_back(include);
        }
        else if (std::regex_search(text, match, conditionLine) && !source.windowsPlace)
        {
            const std::string condition = match[2].str().substr(0, match[2].str().find("//"));
            for (std::sregex_iterator word(condition.begin(), condition.end(), identifier), end; word != end; ++word)
            {
                if (kPlatformMacros.contains(word->str()))
                {
                    Fail(relative, line,
                         "a condition on the platform (" + word->str() + ") outside the Windows sources");
                }
            }
        }
    }
    return source;
}

void CheckFloors(const std::map<fs::path, Source>& sources, std::map<std::string, std::set<std::string>>& used)
{
    for (const auto& [file, source] : sources)
    {
        for (const Include& include : source.includes)
        {
            if (!include.target)
            {
                continue;
            }
            const Source& target = sources.at(*include.target);
            if (target.unit == source.unit)
            {
                continue;
            }
            used[source.unit].insert(target.unit);
            if (target.level >= source.level)
            {
                Fail(file, include.line,
                     source.unit + " (floor " + std::to_string(source.level) + ") includes " +
                         include.target->generic_string() + " of " + target.unit + " (floor " +
                         std::to_string(target.level) + ")");
            }
        }
    }
}

/// Depth first through the includes; an include of a file still on the path closes a cycle.
void CheckCycles(const std::map<fs::path, Source>& sources)
{
    enum class Mark
    {
        Open,
        Done
    };
    std::map<fs::path, Mark> marks;
    std::vector<std::pair<fs::path, int>> path; // the files on the way, with the line that leads on
    auto visit = [&](auto& self, const fs::path& file) -> void
    {
        marks[file] = Mark::Open;
        for (const Include& include : sources.at(file).includes)
        {
            if (!include.target)
            {
                continue;
            }
            path.emplace_back(file, include.line);
            const auto mark = marks.find(*include.target);
            if (mark == marks.end())
            {
                self(self, *include.target);
            }
            else if (mark->second == Mark::Open)
            {
                const auto start = std::find_if(path.begin(), path.end(),
                                                [&](const auto& step) { return step.first == *include.target; });
                std::string cycle;
                for (auto step = start; step != path.end(); ++step)
                {
                    cycle += step->first.generic_string() + ":" + std::to_string(step->second) + " -> ";
                }
                Fail(start->first, start->second, "include cycle: " + cycle + include.target->generic_string());
            }
            path.pop_back();
        }
        marks[file] = Mark::Done;
    };
    for (const auto& entry : sources)
    {
        if (!marks.contains(entry.first))
        {
            visit(visit, entry.first);
        }
    }
}

/// The table's rows read "| `camera/` | what it holds | calibration, core, platform |", with "-" for none and
/// "all floors below" for every lower floor.
void CheckDocumentedFloors(const fs::path& root, const std::map<std::string, std::set<std::string>>& used)
{
    static const std::regex row(R"(^\|\s*`([a-z]+)/`\s*\|.*\|\s*([^|]*?)\s*\|\s*$)");
    const fs::path document = "docs/architecture.md";
    std::ifstream in(root / document);
    std::set<std::string> documented;
    std::string text;
    std::smatch match;
    for (int line = 1; std::getline(in, text); ++line)
    {
        const std::optional<Floor> floor = std::regex_match(text, match, row) ? FloorOf(match[1].str()) : std::nullopt;
        if (!floor)
        {
            continue;
        }
        documented.insert(floor->folder);
        std::set<std::string> listed;
        const std::string cell = match[2].str();
        if (cell == "all floors below")
        {
            for (const Floor& below : kFloors)
            {
                if (below.level < floor->level)
                {
                    listed.insert(below.folder);
                }
            }
        }
        else if (cell != "-")
        {
            static const std::regex name(R"([a-z]+)");
            for (std::sregex_iterator word(cell.begin(), cell.end(), name), end; word != end; ++word)
            {
                listed.insert(word->str());
            }
        }
        std::set<std::string> actual = used.contains(floor->folder) ? used.at(floor->folder) : std::set<std::string>{};
        actual.erase(kPublicFolder);
        if (listed != actual)
        {
            std::string names;
            for (const std::string& folder : actual)
            {
                names += (names.empty() ? "" : ", ") + folder;
            }
            Fail(document, line,
                 std::string(floor->folder) + "/ is said to include from \"" + cell + "\"; it includes from \"" +
                     (names.empty() ? "-" : names) + "\"");
        }
    }
    for (const Floor& floor : kFloors)
    {
        if (!documented.contains(floor.folder))
        {
            Fail(document, 1, std::string("the floors table has no row for ") + floor.folder + "/");
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <source root>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    std::map<fs::path, Source> sources;
    for (const char* top : {"src", kPublicFolder})
    {
        if (!fs::is_directory(root / top))
        {
            std::fprintf(stderr, "%s has no folder %s\n", root.string().c_str(), top);
            return 2;
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top))
        {
            if (entry.is_regular_file() && kSourceExtensions.contains(entry.path().extension().string()))
            {
                const fs::path relative = entry.path().lexically_relative(root);
                sources.emplace(relative, Read(root, relative));
            }
        }
    }

    std::map<std::string, std::set<std::string>> used;
    CheckFloors(sources, used);
    CheckCycles(sources);
    CheckDocumentedFloors(root, used);

    std::size_t includeCount = 0;
    for (const auto& entry : sources)
    {
        includeCount += entry.second.includes.size();
    }
    std::printf("%zu files, %zu includes: %d fault(s)\n", sources.size(), includeCount, g_failures);
    return g_failures == 0 ? 0 : 1;
}
