#include "SimUsbStandIns.h"

namespace VDNB2::test
{
void InstallSimUsbStandIns()
{
    // The host's platform serves the simulated bus already.
}
} // namespace VDNB2::test
