// The public records lie the same in C99 and in C++, as the documented offsets say.
#include "HeaderLayoutC99.h"
#include "nimbra2.h"
#include <gtest/gtest.h>
#include <iterator>

namespace
{
TEST(PublicHeader, RecordsHaveTheDocumentedLayoutInCAndCpp)
{
    const size_t cpp[] = {NB_PUBLIC_LAYOUT(NB_LAYOUT_MEASURED)};
    const size_t documented[] = {NB_PUBLIC_LAYOUT(NB_LAYOUT_DOCUMENTED)};
    static_assert(std::size(cpp) == kC99LayoutEntries);
    for (int i = 0; i < kC99LayoutEntries; ++i)
    {
        EXPECT_EQ(g_c99Layout[i], documented[i]) << "entry " << i;
        EXPECT_EQ(cpp[i], documented[i]) << "entry " << i;
    }
}

TEST(PublicHeader, GetVersionReportsTheProductVersionAndAlwaysSucceeds)
{
    char version[64] = {};
    ASSERT_EQ(NBAPI_GetVersion(sizeof(version), version), NB_OK);
    EXPECT_STREQ(version, NB_EXPECTED_VERSION);

    char shortBuffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(NBAPI_GetVersion(sizeof(shortBuffer), shortBuffer), NB_OK);
    EXPECT_STREQ(shortBuffer, std::string(NB_EXPECTED_VERSION).substr(0, 3).c_str());
    EXPECT_EQ(NBAPI_GetVersion(0, shortBuffer), NB_OK);
    EXPECT_EQ(NBAPI_GetVersion(-5, shortBuffer), NB_OK);
    EXPECT_EQ(NBAPI_GetVersion(64, nullptr), NB_OK);
}
} // namespace
