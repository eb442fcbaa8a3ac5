/* A program for the process watch's tests to find: it waits a minute and ends, under a file name that is not
 * the one of its version block. */
#include <windows.h>

int main(void)
{
    Sleep(60000);
    return 0;
}
