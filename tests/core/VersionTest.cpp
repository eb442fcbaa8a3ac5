#include "core/Version.h"

#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
TEST(Version, NormalisesTheProductVersion)
{
    const struct
    {
        const char* written;
        const char* normalised;
    } cases[] = {
        {"4.2.1.0", "4.2.1.0"}, {"2, 1, 0, 7", "2.1.0.7"},
        {"3, 2", "3.2"},        {"1.0.0.", "1.0.0"},
        {"1.0..", "1.0"},       {"", ""},
        {" 5 . 1 ", "5.1"},     {",,", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseVersion(c.written), c.normalised) << '"' << c.written << '"';
}
} // namespace
} // namespace VDNB2
