#include "core/Version.h"

#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
// The host platform gives its own module the product version of the build.
TEST(VersionHost, ReadsTheProductVersionOfItsOwnModule)
{
    EXPECT_EQ(GetVersionInfoString("ProductVersion"), NB_PRODUCT_VERSION);
    EXPECT_EQ(GetLibraryVersion(), NB_PRODUCT_VERSION);
    EXPECT_EQ(GetVersionInfoString("NoSuchEntry"), "");
    EXPECT_EQ(GetVersionInfoString(std::string(200, 'x')), "") << "a query too long to form";
}
} // namespace
} // namespace VDNB2
