#include "ApiTestSupport.h"
#include "support/EyeImage.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <string_view>

namespace VDNB2::test
{
KnownFolderStandIns& Folders()
{
    static KnownFolderStandIns folders;
    return folders;
}

std::string CacheFile(const std::string& name)
{
    return Folders().File(KnownFolder::LocalAppData, "ValdrisCo\\Cache\\" + name);
}

NBSettingsId NewSettings()
{
    Folders();
    NBSettingsId id = 0;
    EXPECT_EQ(NBSettings_Create(0, &id), NB_OK);
    return id;
}

std::vector<NBDeviceId> EnumerateFileDevices(int32_t count)
{
    const NBSettingsId settings = NewSettings();
    EXPECT_EQ(NBSettings_SetValueInt(settings, "SystemPseudoDeviceCount", count), NB_OK);
    EXPECT_EQ(NBAPI_ImportSettings(settings), NB_OK);
    std::vector<NBDeviceId> ids(16);
    // The count goes in as the room in the array, 16, and comes back as the number found, to which
    // the vector is cut; a negative count gives an empty vector.
    int32_t found = static_cast<int32_t>(ids.size());
    EXPECT_EQ(NBDevice_Enumerate(&found, ids.data()), NB_OK);
    ids.resize(static_cast<std::size_t>(std::max(found, 0)));
    return ids;
}

std::string EyeImageFile(uint32_t width, uint32_t height)
{
    static TempFolder folder;
    const std::string path = folder.File("eye_" + std::to_string(width) + "x" + std::to_string(height) + ".raw");
    const std::vector<uint8_t> bytes = MakeRawFile(MakeEyeImage(width, height, 60.0f), 60.0f);
    EXPECT_TRUE(WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return path;
}

NBErrorCode UseImageFile(NBDeviceId device, const std::string& path)
{
    const NBSettingsId settings = NewSettings();
    EXPECT_EQ(NBSettings_SetValueString(settings, "DevicePseudoFilePath", path.c_str()), NB_OK);
    return NBDevice_ImportSettings(device, settings);
}

std::string ValueText(NBSettingsId id, const char* key)
{
    char buffer[256] = {};
    const NBErrorCode code = NBSettings_GetValueString(id, key, sizeof(buffer), buffer);
    return code == NB_OK ? std::string(buffer) : "<code " + std::to_string(code) + ">";
}
} // namespace VDNB2::test
