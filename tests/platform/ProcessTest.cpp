#include "platform/Process.h"
#include "platform/Files.h"
#include <algorithm>
#include <gtest/gtest.h>

namespace VDNB2::platform
{
TEST(Process, RunningImagesIncludeThisProgram)
{
    const std::string own = CurrentProcessPath();
    ASSERT_FALSE(own.empty());
    const std::string ownName = own.substr(FindFileName(own));
    const std::vector<std::string> images = RunningProcessImages().value_or(std::vector<std::string>{});
    // An image may be in the system's device form, so only the file names compare.
    const bool found =
        std::any_of(images.begin(), images.end(),
                    [&](const std::string& image) { return image.substr(FindFileName(image)) == ownName; });
    EXPECT_TRUE(found) << ownName << " among " << images.size() << " images";
    EXPECT_NE(CurrentProcessId(), 0u);
}
} // namespace VDNB2::platform
