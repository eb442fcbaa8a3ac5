#pragma once
namespace VDNB2
{
/// The USB transport's own millisecond clock: the performance counter, or the tick count where there is
/// none. Arbitrary origin.
double UsbTimeMs();
} // namespace VDNB2
