// The main of both test programs. Started with "--nb-child=<name>", the program runs that child main instead
// of the tests (see ChildProcess.h).
#include "support/ChildProcess.h"
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    if (const std::optional<int> childResult = VDNB2::test::RunChildMainIfAsked(argc, argv))
    {
        return *childResult;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
