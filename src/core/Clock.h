#pragma once
namespace VDNB2
{
/// Milliseconds from the performance counter, or from the tick count where there is none. Arbitrary origin:
/// only differences and comparisons within the process mean something.
double PCTime();
} // namespace VDNB2
