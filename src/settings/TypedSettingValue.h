#pragma once
// Setting and getting a container value by type code, for the settings functions of the public interface.
#include "nimbra2.h"
#include "settings/SettingsContainer.h"

namespace VDNB2
{
/// Stores the caller's value, read as the type code says (`value` may be unaligned). A null value stores the
/// text "0"; a type code that names no type stores nothing. Both count as done: there is no failure.
void SetTypedSettingValue(SettingsContainer& container, const char* key, NBSettingType type, const void* value);
/// Reads the value as the type code says into the caller's variable (`value` may be unaligned). For type
/// code 13 `value` is a buffer of `*size` bytes and `*size` becomes the length plus one. False when the key is
/// absent, the value does not convert, the string does not fit, `value` is null or the code names no type.
bool GetTypedSettingValue(const SettingsContainer& container, const char* key, NBSettingType type, int32_t* size,
                          void* value);
} // namespace VDNB2
