#include "HeldFileMoves.h"
#include "support/host/HostPlatform.h"

namespace VDNB2::test
{
void HeldFileMoves::Redirect(bool on)
{
    host::SetFileMoveHook(on ? &HeldFileMoves::AtMove : nullptr);
}
} // namespace VDNB2::test
