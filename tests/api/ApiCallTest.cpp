// The call frame of the exports: exceptions become the failure code, and without the API context only the
// version is answered.
#include "api/ApiCall.h"
#include "core/Trace.h"
#include "support/ChildProcess.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace VDNB2
{
namespace
{
TEST(ApiCall, TheWorkDecidesTheCodeAndAnExceptionGivesTheFailureCode)
{
    EXPECT_EQ(ApiCall("Works(%d)", 1).Run([](ApiContext&) { return NB_ERROR_TIMEOUT; }), NB_ERROR_TIMEOUT);
    EXPECT_EQ(ApiCall("Throws(%s)", static_cast<const char*>(nullptr))
                  .Run([](ApiContext&) -> NBErrorCode { throw std::runtime_error("from the work"); }),
              NB_ERROR_FAILED);
    EXPECT_EQ(ApiCall("ThrowsAnything()").Run([](ApiContext&) -> NBErrorCode { throw 5; }), NB_ERROR_FAILED);
    EXPECT_EQ(ApiCall::WithoutOpeningText().Run([](ApiContext&) { return NB_OK; }), NB_OK);
}

NB_CHILD_MAIN(CallsWithoutContext)
{
    DestroyApiContext();
    bool ran = false;
    if (ApiCall("Work()").Run(
            [&](ApiContext&)
            {
                ran = true;
                return NB_OK;
            }) != NB_ERROR_FAILED ||
        ran)
        return 1;
    NBSettingsId id = 0;
    if (NBSettings_Create(0, &id) != NB_ERROR_FAILED || NBDevice_Stop_All() != NB_ERROR_FAILED)
        return 2;
    char version[32] = {};
    // Linked into a test program, the library's version block is the program's.
    if (NBAPI_GetVersion(sizeof(version), version) != NB_OK || std::string(version) != LibraryVersionText())
        return 3;
    return 0;
}

TEST(ApiCall, WithoutTheContextEveryCallButTheVersionFails)
{
    EXPECT_EQ(test::RunChild("CallsWithoutContext"), 0);
}
} // namespace
} // namespace VDNB2
