// Reads any bytes as a settings file, then saves the container both into a new file and back into those
// bytes: whenever a save succeeds, the file it wrote must read back as exactly the saved entries.
#include "settings/SettingsContainer.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
const std::string& Folder()
{
    static const std::string folder = []
    {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/nb_fuzz_XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        return pattern;
    }();
    return folder;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    {
        std::abort();
    }
}

bool IsSpaceOrEquals(char c)
{
    return c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The format cannot hold a value that contains "//" or begins or ends with "=" or white space: a comment
/// after it can keep a trailing "=" in a file that a person wrote, but a saved line has none.
bool EveryValueFitsTheFormat(const VDNB2::SettingsContainer& container)
{
    for (const auto& [key, value] : container.GetEntries())
    {
        if (!value.empty() && (IsSpaceOrEquals(value.front()) || IsSpaceOrEquals(value.back())))
        {
            return false;
        }
        if (value.find("//") != std::string::npos)
        {
            return false;
        }
    }
    return true;
}

/// Saves the container to the path; when that works, the path must load as the very same entries.
void CheckSaveReadsBack(VDNB2::SettingsContainer& container, const std::string& path)
{
    if (!container.SaveFile(path.c_str()) || !EveryValueFitsTheFormat(container))
    {
        return;
    }
    VDNB2::SettingsContainer back;
    if (!back.LoadFile(path.c_str()) || back.GetEntries() != container.GetEntries())
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = Folder() + "/input.txt";
    const std::string fresh = Folder() + "/fresh.txt";
    WriteBytes(input, data, size);
    std::remove(fresh.c_str());

    VDNB2::SettingsContainer container;
    if (!container.LoadFile(input.c_str()))
    {
        std::abort();
    }
    CheckSaveReadsBack(container, fresh);
    // Merging into the file it came from rewrites its key lines in place.
    container.SetString("FuzzAddedKey", "added");
    CheckSaveReadsBack(container, input);
    return 0;
}
