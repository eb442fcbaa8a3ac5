// The library's own export: its version.
#include "api/ApiCall.h"
#include "core/Trace.h"
#include <algorithm>
#include <cstring>
#include <string>

using namespace VDNB2;

NBErrorCode NBAPI NBAPI_GetVersion(int32_t size, char* buffer)
{
    bool written = false;
    return ApiCall("NBAPI_GetVersion(%d, %p)", size, static_cast<const void*>(buffer))
        .RunWithoutContext(
            [&]
            {
                if (buffer == nullptr || size <= 0)
                    return NB_OK;
                const std::string& version = LibraryVersionText();
                const std::size_t length = std::min(version.size(), static_cast<std::size_t>(size) - 1);
                std::memcpy(buffer, version.data(), length);
                buffer[length] = '\0';
                written = true;
                return NB_OK;
            },
            [&](ApiCall& call, NBErrorCode code)
            { call.End("error = %d, version = %s", code, written ? static_cast<const char*>(buffer) : "(none)"); });
}
