#pragma once
// What the benchmark process uses of the machine, as the kernel counts it.

namespace VDNB2::bench
{
/// Resident memory of the process in bytes.
double ResidentBytes();
/// Processor time of the whole process, all its threads, in seconds.
double ProcessCpuSeconds();
} // namespace VDNB2::bench
