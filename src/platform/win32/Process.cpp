#include "platform/Process.h"
#include "OwnedHandle.h"
#include "platform/Module.h"
#include <psapi.h>
#include <vector>

namespace VDNB2::platform
{
uint32_t CurrentProcessId()
{
    return GetCurrentProcessId();
}

std::string CurrentProcessPath()
{
    return ModuleFileName(nullptr);
}

std::optional<std::vector<std::string>> RunningProcessImages()
{
    // The system fills the list up to the buffer's end; a full buffer may have cut it, so it grows.
    std::vector<DWORD> ids(2048);
    DWORD bytes = 0;
    for (;;)
    {
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!K32EnumProcesses(ids.data(), capacity, &bytes))
            return std::nullopt;
        if (bytes < capacity || ids.size() >= 65536)
            break;
        ids.resize(ids.size() * 2);
    }
    ids.resize(bytes / sizeof(DWORD));

    std::vector<std::string> images;
    for (const DWORD id : ids)
    {
        const win32::OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
        if (!process)
            continue;
        // The drive-letter path, which the version functions open as they cannot open the device form; the
        // device form only for an image that has no drive-letter path.
        char image[512];
        DWORD length = sizeof(image);
        if (QueryFullProcessImageNameA(process.Get(), 0, image, &length) == FALSE)
            length = K32GetProcessImageFileNameA(process.Get(), image, sizeof(image));
        if (length != 0)
            images.emplace_back(image, length);
    }
    return images;
}
} // namespace VDNB2::platform
