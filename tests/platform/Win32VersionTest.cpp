// Version blocks as the system reads them from a file that carries one.
#include "platform/Module.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace VDNB2::platform
{
TEST(VersionBlock, SystemLibraryCarriesTranslationsAndStrings)
{
    char system[MAX_PATH] = {};
    // The function returns 0 when it fails.
    ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const std::vector<uint8_t> block = ReadVersionBlock(std::string(system) + "\\kernel32.dll");
    ASSERT_FALSE(block.empty());
    const auto translations = VersionTranslations(block);
    ASSERT_FALSE(translations.empty());
    char query[128];
    // The query must name a pair the file really has, so it is built from the first translation:
    // 0x0409 and 0x04b0 give the table 040904b0.
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].first,
                  translations[0].second);
    const auto version = VersionString(block, query);
    ASSERT_TRUE(version.has_value());
    EXPECT_FALSE(version->empty());
    EXPECT_FALSE(VersionString(block, "\\StringFileInfo\\00000000\\NoSuchEntry").has_value());
}
} // namespace VDNB2::platform
