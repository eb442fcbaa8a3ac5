#include "settings/TypedSettingValue.h"
#include "settings/SettingText.h"
#include <cstring>

namespace VDNB2
{
namespace
{
// The caller's variable may be unaligned: it is read and written byte-wise.
template <class T> T Read(const void* value)
{
    T result;
    std::memcpy(&result, value, sizeof result);
    return result;
}

template <class T> void Write(void* value, T result)
{
    std::memcpy(value, &result, sizeof result);
}

/// A get into a local of the type, written to the caller only when it succeeded.
template <class T, class Get> bool GetInto(void* value, Get get)
{
    T result{};
    if (!get(&result))
    {
        return false;
    }
    Write(value, result);
    return true;
}
} // namespace

void SetTypedSettingValue(SettingsContainer& container, const char* key, NBSettingType type, const void* value)
{
    if (type < NB_SETTING_INT || type > NB_SETTING_VOID_POINTER)
    {
        return;
    }
    if (value == nullptr)
    {
        container.SetString(key, "0");
        return;
    }
    switch (type)
    {
    case NB_SETTING_INT:
    case NB_SETTING_INT32:
        return container.SetInt64(key, Read<int32_t>(value));
    case NB_SETTING_INT8:
        return container.SetInt64(key, Read<int8_t>(value));
    case NB_SETTING_INT16:
        return container.SetInt64(key, Read<int16_t>(value));
    case NB_SETTING_INT64:
        return container.SetInt64(key, Read<int64_t>(value));
    case NB_SETTING_UINT:
    case NB_SETTING_UINT32:
        return container.SetUInt64(key, Read<uint32_t>(value));
    case NB_SETTING_UINT8:
        return container.SetUInt64(key, Read<uint8_t>(value));
    case NB_SETTING_UINT16:
        return container.SetUInt64(key, Read<uint16_t>(value));
    case NB_SETTING_UINT64:
    case NB_SETTING_VOID_POINTER:
        return container.SetUInt64(key, Read<uint64_t>(value));
    case NB_SETTING_FLOAT:
        return container.SetDouble(key, static_cast<double>(Read<float>(value)));
    case NB_SETTING_DOUBLE:
        return container.SetDouble(key, Read<double>(value));
    case NB_SETTING_BOOL:
        return container.SetBool(key, Read<uint8_t>(value) != 0);
    case NB_SETTING_STRING:
        return container.SetString(key, static_cast<const char*>(value));
    default:
        return;
    }
}

bool GetTypedSettingValue(const SettingsContainer& container, const char* key, NBSettingType type, int32_t* size,
                          void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    switch (type)
    {
    case NB_SETTING_INT:
    case NB_SETTING_INT32:
        return GetInto<int32_t>(value, [&](int32_t* v) { return container.GetInt32(key, v); });
    case NB_SETTING_INT8:
        return GetInto<int8_t>(value, [&](int8_t* v) { return container.GetInt8(key, v); });
    case NB_SETTING_INT16:
        return GetInto<int16_t>(value, [&](int16_t* v) { return container.GetInt16(key, v); });
    case NB_SETTING_INT64:
        return GetInto<int64_t>(value, [&](int64_t* v) { return container.GetInt64(key, v); });
    case NB_SETTING_UINT:
    case NB_SETTING_UINT32:
        return GetInto<uint32_t>(value, [&](uint32_t* v) { return container.GetUInt32(key, v); });
    case NB_SETTING_UINT8:
        return GetInto<uint8_t>(value, [&](uint8_t* v) { return container.GetUInt8(key, v); });
    case NB_SETTING_UINT16:
        return GetInto<uint16_t>(value, [&](uint16_t* v) { return container.GetUInt16(key, v); });
    case NB_SETTING_UINT64:
    case NB_SETTING_VOID_POINTER:
        return GetInto<uint64_t>(value, [&](uint64_t* v) { return container.GetUInt64(key, v); });
    case NB_SETTING_FLOAT:
        // A text that is no number leaves the 0.0 that the read starts from.
        return GetInto<float>(value,
                              [&](float* v)
                              {
                                  double wide = 0.0;
                                  const bool ok = container.GetDouble(key, &wide);
                                  *v = NarrowToFloat(wide);
                                  return ok;
                              });
    case NB_SETTING_DOUBLE:
    {
        // Straight into the caller's double, so that a text that is no number leaves it as it was.
        double current = Read<double>(value);
        return GetInto<double>(value,
                               [&](double* v)
                               {
                                   *v = current;
                                   return container.GetDouble(key, v);
                               });
    }
    case NB_SETTING_BOOL:
        return GetInto<bool>(value, [&](bool* v) { return container.GetBool(key, v); });
    case NB_SETTING_STRING:
        return container.GetString(key, size, static_cast<char*>(value));
    default:
        return false;
    }
}
} // namespace VDNB2
