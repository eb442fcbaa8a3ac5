/*
 * Takes resident memory from the second field of Linux's /proc/self/statm, a page count, and
 * processor time from the process-wide POSIX clock.
 */
#include "ProcessUsage.h"

#include <ctime>
#include <fstream>
#include <unistd.h>

namespace VDNB2::bench
{
double ResidentBytes()
{
    long pages = 0;
    // Stays 0 if the file cannot be opened.
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace VDNB2::bench
