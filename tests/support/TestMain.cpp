// The main of both test programs. Started with "--nb-child=<name>", the program runs that child main instead
// of the tests (see ChildProcess.h).
#include "support/ChildProcess.h"
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>

namespace
{
/// Tells the script that started the program that its main ran: a start that ends before this is one that the
/// script may try again, a failure after it never is.
void MarkStarted()
{
    if (const char* marker = std::getenv("NB_TEST_STARTED"); marker != nullptr && *marker != '\0')
    {
        if (std::FILE* file = std::fopen(marker, "w"))
        {
            std::fclose(file);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    MarkStarted();
    if (const std::optional<int> childResult = VDNB2::test::RunChildMainIfAsked(argc, argv))
    {
        return *childResult;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
