#include "core/Trace.h"

#include "HostPlatform.h"
#include "support/StandIns.h"
#include "support/TempFolder.h"
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace VDNB2
{
namespace
{
using ::testing::HasSubstr;

TEST(TraceHost, WithoutTheDesktopAndTempTheNextCallTriesAgain)
{
    test::KnownFolderStandIns folders;
    folders.SetFails(test::KnownFolder::Desktop, true);
    Tracer tracer;
    tracer.SwitchOn({"id", "app.exe", "Nimbra2.dll"});
    const std::string file = host::HostPath(tracer.FilePath());
    std::filesystem::remove_all(host::HostPath("C:\\temp"));

    TraceCall first(tracer);
    first.Begin("NBDevice_Start(%d)", 1);
    first.End("error = %d", 0);
    EXPECT_FALSE(test::FileExists(file));

    std::filesystem::create_directories(host::HostPath("C:\\temp"));
    TraceCall second(tracer);
    second.Begin("NBDevice_Start(%d)", 2);
    second.End("error = %d", 0);
    const std::string text = test::ReadFileBytes(file).value_or("");
    EXPECT_THAT(text, HasSubstr("EXE PATH = app.exe\nDLL PATH = Nimbra2.dll\n"));
    EXPECT_THAT(text, HasSubstr("NBDevice_Start(2), error = 0\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("NBDevice_Start(1)")));
}
} // namespace
} // namespace VDNB2
