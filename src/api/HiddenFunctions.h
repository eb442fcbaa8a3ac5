#pragma once
// The service functions that applications obtain by address through the system settings rather than by name.
#include "device/SystemSettingsApply.h"

namespace VDNB2
{
/// The functions' addresses, in the order of their names in the system settings.
const HiddenFunctionAddresses& GetHiddenFunctionAddresses();
} // namespace VDNB2
