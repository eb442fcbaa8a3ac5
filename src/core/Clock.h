#pragma once
namespace VDNB2
{
/// Milliseconds from the performance counter, or from the tick count where there is none. Arbitrary origin.
double PCTime();
} // namespace VDNB2
