// The settings-container exports. Each holds the container's own lock (which may be taken again by the same
// thread) for the whole of its work on it, so that no call sees a container half replaced by another thread's
// load, while calls on other containers go on.
#include "api/ApiCall.h"
#include "core/MutexGuard.h"
#include "device/ApiRegistry.h"
#include "settings/SettingsContainer.h"
#include <cstring>
#include <type_traits>

using namespace VDNB2;

namespace
{
/// The string-size query reads the length only: a size of 4294967295 (-1 as a signed size) copies nothing.
constexpr int32_t kLengthOnly = -1;

NBErrorCode CreateSettings(ApiRegistry& registry, NBSettingsId sourceId, NBSettingsId* newId)
{
    if (newId == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    SettingsContainer copy;
    if (registry.HasSettings(sourceId))
    {
        const LockedSettings source = registry.LockSettings(sourceId);
        if (!source)
            return NB_ERROR_FAILED;
        copy = *source;
    }
    NBSettingsId id = 0; // never registered: a new id is issued
    if (!registry.AddOrReplaceSettings(copy, id))
        return NB_ERROR_FAILED;
    *newId = id;
    return NB_OK;
}

NBErrorCode LoadSettings(ApiRegistry& registry, const char* path, NBSettingsId* id)
{
    if (path == nullptr)
        return NB_ERROR_NULL_PATH;
    if (id == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    SettingsContainer loaded;
    if (!loaded.LoadFile(path))
        return NB_ERROR_FAILED;
    NBSettingsId target = *id;
    if (!registry.AddOrReplaceSettings(loaded, target))
        return NB_ERROR_FAILED;
    *id = target;
    return NB_OK;
}

NBErrorCode SaveSettings(ApiRegistry& registry, const char* path, NBSettingsId id)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    if (path == nullptr)
        return NB_ERROR_NULL_PATH;
    const LockedSettings container = registry.LockSettings(id);
    if (!container)
        return NB_ERROR_FAILED;
    const MutexGuard files(registry.SettingsFileMutex(), kRegistryLockTimeout);
    return files && container->SaveFile(path) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode AddSetting(ApiRegistry& registry, NBSettingsId id, const char* key)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    const LockedSettings container = registry.LockSettings(id);
    if (!container)
        return NB_ERROR_FAILED;
    if (container->HasKey(key))
        return NB_OK;
    const int32_t zero = 0;
    return registry.SetSettingValue(id, key, NB_SETTING_INT, &zero) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode RemoveSetting(ApiRegistry& registry, NBSettingsId id, const char* key)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    const LockedSettings container = registry.LockSettings(id);
    if (!container)
        return NB_ERROR_FAILED;
    if (key == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    return container->RemoveKey(key) ? NB_OK : NB_ERROR_SETTING_UNAVAILABLE;
}

NBErrorCode SetValue(ApiRegistry& registry, NBSettingsId id, const char* key, NBSettingType type, const void* value)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    return registry.SetSettingValue(id, key, type, value) ? NB_OK : NB_ERROR_FAILED;
}

NBErrorCode GetValue(ApiRegistry& registry, NBSettingsId id, const char* key, NBSettingType type, int32_t size,
                     void* value)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    const LockedSettings container = registry.LockSettings(id);
    if (type == NB_SETTING_STRING)
    {
        // The length is asked first so that a value that does not fit gives its own code; an absent key passes.
        if (!container)
            return NB_ERROR_SETTING_UNAVAILABLE;
        int32_t needed = 0;
        container->GetString(key, &needed, nullptr);
        if (needed > size)
            return NB_ERROR_BUFFER_TOO_SMALL;
    }
    if (value == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    int32_t localSize = size;
    return registry.GetSettingValue(id, key, type, &localSize, value) ? NB_OK : NB_ERROR_SETTING_UNAVAILABLE;
}

NBErrorCode GetValueStringSize(ApiRegistry& registry, NBSettingsId id, const char* key, uint32_t* size)
{
    if (!registry.HasSettings(id))
        return NB_ERROR_UNKNOWN_SETTINGS;
    if (size == nullptr)
        return NB_ERROR_INVALID_ARGUMENT;
    const LockedSettings container = registry.LockSettings(id);
    if (!container || !container->HasKey(key))
        return NB_ERROR_SETTING_UNAVAILABLE;
    int32_t length = kLengthOnly;
    container->GetString(key, &length, nullptr);
    *size = static_cast<uint32_t>(length);
    return NB_OK;
}

/// Reads a caller's variable for a trace text; it may be unaligned, and after a failed get it may hold anything,
/// so a boolean is read as its byte.
template <class T> T ReadValue(const void* value)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        uint8_t byte = 0;
        std::memcpy(&byte, value, 1);
        return byte != 0;
    }
    else
    {
        T result{};
        std::memcpy(&result, value, sizeof(T));
        return result;
    }
}

template <class T>
NBErrorCode SetTypedExport(const char* opening, NBSettingsId id, const char* key, NBSettingType type, const T& value,
                           auto shown)
{
    return ApiCall(opening, id, key, shown(value))
        .Run([&](ApiContext& api) { return SetValue(api.Registry(), id, key, type, &value); });
}

template <class T>
NBErrorCode GetTypedExport(const char* opening, const char* closing, NBSettingsId id, const char* key,
                           NBSettingType type, T* value, auto shown)
{
    return ApiCall(opening, id, key, static_cast<const void*>(value))
        .Run([&](ApiContext& api) { return GetValue(api.Registry(), id, key, type, 0, value); },
             [&](ApiCall& call, NBErrorCode code)
             {
                 if (value == nullptr)
                     call.End("error = %d, value = (null)", code);
                 else
                     call.End(closing, code, shown(ReadValue<T>(value)));
             });
}

// How a typed value is shown in a trace text.
auto AsInt = [](auto v) { return static_cast<int>(v); };
auto AsUnsigned = [](auto v) { return static_cast<unsigned>(v); };
auto AsLongLong = [](auto v) { return static_cast<long long>(v); };
auto AsUnsignedLongLong = [](auto v) { return static_cast<unsigned long long>(v); };
auto AsDouble = [](auto v) { return static_cast<double>(v); };
auto AsBool = [](bool v) { return TraceBool(v); };
auto AsPointer = [](const void* v) { return v; };

NBErrorCode SetValueExport(NBSettingsId id, const char* key, NBSettingType type, const void* value)
{
    auto work = [&](ApiContext& api) { return SetValue(api.Registry(), id, key, type, value); };
    if (value == nullptr)
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %p)", id, key, type, value).Run(work);
    switch (type)
    {
    case NB_SETTING_INT:
    case NB_SETTING_INT32:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %lld)", id, key, type, AsLongLong(ReadValue<int32_t>(value)))
            .Run(work);
    case NB_SETTING_INT8:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %lld)", id, key, type, AsLongLong(ReadValue<int8_t>(value)))
            .Run(work);
    case NB_SETTING_INT16:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %lld)", id, key, type, AsLongLong(ReadValue<int16_t>(value)))
            .Run(work);
    case NB_SETTING_INT64:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %lld)", id, key, type, AsLongLong(ReadValue<int64_t>(value)))
            .Run(work);
    case NB_SETTING_UINT:
    case NB_SETTING_UINT32:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %llu)", id, key, type,
                       AsUnsignedLongLong(ReadValue<uint32_t>(value)))
            .Run(work);
    case NB_SETTING_UINT8:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %llu)", id, key, type,
                       AsUnsignedLongLong(ReadValue<uint8_t>(value)))
            .Run(work);
    case NB_SETTING_UINT16:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %llu)", id, key, type,
                       AsUnsignedLongLong(ReadValue<uint16_t>(value)))
            .Run(work);
    case NB_SETTING_UINT64:
    case NB_SETTING_VOID_POINTER:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %llu)", id, key, type,
                       AsUnsignedLongLong(ReadValue<uint64_t>(value)))
            .Run(work);
    case NB_SETTING_FLOAT:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %f)", id, key, type, AsDouble(ReadValue<float>(value)))
            .Run(work);
    case NB_SETTING_DOUBLE:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %lf)", id, key, type, ReadValue<double>(value)).Run(work);
    case NB_SETTING_BOOL:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %s)", id, key, type, TraceBool(ReadValue<uint8_t>(value) != 0))
            .Run(work);
    case NB_SETTING_STRING:
        return ApiCall("NBSettings_SetValue(%d, %s, %d, %s)", id, key, type, static_cast<const char*>(value)).Run(work);
    default:
        // An unknown type code writes no opening text; the call still stores nothing and succeeds.
        return ApiCall::WithoutOpeningText().Run(work);
    }
}

NBErrorCode GetValueExport(NBSettingsId id, const char* key, NBSettingType type, int32_t size, void* value)
{
    return ApiCall("NBSettings_GetValue(%d, %s, %d, %d, %p)", id, key, type, size, static_cast<const void*>(value))
        .Run([&](ApiContext& api) { return GetValue(api.Registry(), id, key, type, size, value); });
}
} // namespace

NBErrorCode NBAPI NBSettings_Create(NBSettingsId sourceId, NBSettingsId* newId)
{
    return ApiCall("NBSettings_Create(%d, %p)", sourceId, static_cast<const void*>(newId))
        .Run([&](ApiContext& api) { return CreateSettings(api.Registry(), sourceId, newId); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, settingsId = %d", code, newId != nullptr ? *newId : 0); });
}

NBErrorCode NBAPI NBSettings_Load(const char* path, NBSettingsId* id)
{
    return ApiCall("NBSettings_Load(%s, %d)", path, id != nullptr ? *id : 0)
        .Run([&](ApiContext& api) { return LoadSettings(api.Registry(), path, id); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, settingsId = %d", code, id != nullptr ? *id : 0); });
}

NBErrorCode NBAPI NBSettings_Save(const char* path, NBSettingsId id)
{
    return ApiCall("NBSettings_Save(%s, %d)", path, id)
        .Run([&](ApiContext& api) { return SaveSettings(api.Registry(), path, id); });
}

NBErrorCode NBAPI NBSettings_AddSetting(NBSettingsId id, const char* key)
{
    return ApiCall("NBSettings_AddSetting(%d, %s)", id, key)
        .Run([&](ApiContext& api) { return AddSetting(api.Registry(), id, key); });
}

NBErrorCode NBAPI NBSettings_RemoveSetting(NBSettingsId id, const char* key)
{
    return ApiCall("NBSettings_RemoveSetting(%d, %s)", id, key)
        .Run([&](ApiContext& api) { return RemoveSetting(api.Registry(), id, key); });
}

NBErrorCode NBAPI NBSettings_Set(NBSettingsId id, const char* key, NBSettingType type, const void* value)
{
    return SetValueExport(id, key, type, value);
}

NBErrorCode NBAPI NBSettings_SetValue(NBSettingsId id, const char* key, NBSettingType type, const void* value)
{
    return SetValueExport(id, key, type, value);
}

NBErrorCode NBAPI NBSettings_Get(NBSettingsId id, const char* key, NBSettingType type, int32_t size, void* value)
{
    return GetValueExport(id, key, type, size, value);
}

NBErrorCode NBAPI NBSettings_GetValue(NBSettingsId id, const char* key, NBSettingType type, int32_t size, void* value)
{
    return GetValueExport(id, key, type, size, value);
}

NBErrorCode NBAPI NBSettings_GetValueString(NBSettingsId id, const char* key, int32_t size, char* buffer)
{
    return ApiCall("NBSettings_GetValueString(%d, %s, %d, %p)", id, key, size, static_cast<const void*>(buffer))
        .Run([&](ApiContext& api) { return GetValue(api.Registry(), id, key, NB_SETTING_STRING, size, buffer); },
             [&](ApiCall& call, NBErrorCode code)
             {
                 // Only a successful get leaves a terminated text in the buffer.
                 call.End("error = %d, value = %s", code, code == NB_OK ? static_cast<const char*>(buffer) : "(none)");
             });
}

NBErrorCode NBAPI NBSettings_GetValueStringSize(NBSettingsId id, const char* key, uint32_t* size)
{
    return ApiCall("NBSettings_GetValueStringSize(%d, %s, %p)", id, key, static_cast<const void*>(size))
        .Run([&](ApiContext& api) { return GetValueStringSize(api.Registry(), id, key, size); },
             [&](ApiCall& call, NBErrorCode code)
             { call.End("error = %d, size = %d", code, size != nullptr ? static_cast<int>(*size) : 0); });
}

NBErrorCode NBAPI NBSettings_SetValueInt(NBSettingsId id, const char* key, int32_t value)
{
    return SetTypedExport("NBSettings_SetValueInt(%d, %s, %d)", id, key, NB_SETTING_INT, value, AsInt);
}
NBErrorCode NBAPI NBSettings_SetValueInt8(NBSettingsId id, const char* key, int8_t value)
{
    return SetTypedExport("NBSettings_SetValueInt8(%d, %s, %d)", id, key, NB_SETTING_INT8, value, AsInt);
}
NBErrorCode NBAPI NBSettings_SetValueInt16(NBSettingsId id, const char* key, int16_t value)
{
    return SetTypedExport("NBSettings_SetValueInt16(%d, %s, %d)", id, key, NB_SETTING_INT16, value, AsInt);
}
NBErrorCode NBAPI NBSettings_SetValueInt32(NBSettingsId id, const char* key, int32_t value)
{
    return SetTypedExport("NBSettings_SetValueInt32(%d, %s, %d)", id, key, NB_SETTING_INT32, value, AsInt);
}
NBErrorCode NBAPI NBSettings_SetValueInt64(NBSettingsId id, const char* key, int64_t value)
{
    return SetTypedExport("NBSettings_SetValueInt64(%d, %s, %lld)", id, key, NB_SETTING_INT64, value, AsLongLong);
}
NBErrorCode NBAPI NBSettings_SetValueUInt(NBSettingsId id, const char* key, uint32_t value)
{
    return SetTypedExport("NBSettings_SetValueUInt(%d, %s, %u)", id, key, NB_SETTING_UINT, value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_SetValueUInt8(NBSettingsId id, const char* key, uint8_t value)
{
    return SetTypedExport("NBSettings_SetValueUInt8(%d, %s, %u)", id, key, NB_SETTING_UINT8, value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_SetValueUInt16(NBSettingsId id, const char* key, uint16_t value)
{
    return SetTypedExport("NBSettings_SetValueUInt16(%d, %s, %u)", id, key, NB_SETTING_UINT16, value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_SetValueUInt32(NBSettingsId id, const char* key, uint32_t value)
{
    return SetTypedExport("NBSettings_SetValueUInt32(%d, %s, %u)", id, key, NB_SETTING_UINT32, value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_SetValueUInt64(NBSettingsId id, const char* key, uint64_t value)
{
    return SetTypedExport("NBSettings_SetValueUInt64(%d, %s, %llu)", id, key, NB_SETTING_UINT64, value,
                          AsUnsignedLongLong);
}
NBErrorCode NBAPI NBSettings_SetValueFloat(NBSettingsId id, const char* key, float value)
{
    return SetTypedExport("NBSettings_SetValueFloat(%d, %s, %f)", id, key, NB_SETTING_FLOAT, value, AsDouble);
}
NBErrorCode NBAPI NBSettings_SetValueDouble(NBSettingsId id, const char* key, double value)
{
    return SetTypedExport("NBSettings_SetValueDouble(%d, %s, %lf)", id, key, NB_SETTING_DOUBLE, value, AsDouble);
}
NBErrorCode NBAPI NBSettings_SetValueBool(NBSettingsId id, const char* key, bool value)
{
    return SetTypedExport("NBSettings_SetValueBool(%d, %s, %s)", id, key, NB_SETTING_BOOL, value, AsBool);
}
NBErrorCode NBAPI NBSettings_SetValueString(NBSettingsId id, const char* key, const char* value)
{
    // The text itself is the value: a null text stores "0", as the generic setter does with a null value.
    return ApiCall("NBSettings_SetValueString(%d, %s, %s)", id, key, value)
        .Run([&](ApiContext& api) { return SetValue(api.Registry(), id, key, NB_SETTING_STRING, value); });
}
NBErrorCode NBAPI NBSettings_SetValueVoidPointer(NBSettingsId id, const char* key, void* value)
{
    return SetTypedExport("NBSettings_SetValueVoidPointer(%d, %s, %p)", id, key, NB_SETTING_VOID_POINTER,
                          static_cast<const void*>(value), AsPointer);
}

NBErrorCode NBAPI NBSettings_GetValueInt(NBSettingsId id, const char* key, int32_t* value)
{
    return GetTypedExport("NBSettings_GetValueInt(%d, %s, %p)", "error = %d, value = %d", id, key, NB_SETTING_INT,
                          value, AsInt);
}
NBErrorCode NBAPI NBSettings_GetValueInt8(NBSettingsId id, const char* key, int8_t* value)
{
    return GetTypedExport("NBSettings_GetValueInt8(%d, %s, %p)", "error = %d, value = %d", id, key, NB_SETTING_INT8,
                          value, AsInt);
}
NBErrorCode NBAPI NBSettings_GetValueInt16(NBSettingsId id, const char* key, int16_t* value)
{
    return GetTypedExport("NBSettings_GetValueInt16(%d, %s, %p)", "error = %d, value = %d", id, key, NB_SETTING_INT16,
                          value, AsInt);
}
NBErrorCode NBAPI NBSettings_GetValueInt32(NBSettingsId id, const char* key, int32_t* value)
{
    return GetTypedExport("NBSettings_GetValueInt32(%d, %s, %p)", "error = %d, value = %d", id, key, NB_SETTING_INT32,
                          value, AsInt);
}
NBErrorCode NBAPI NBSettings_GetValueInt64(NBSettingsId id, const char* key, int64_t* value)
{
    // This export's opening text names no arguments.
    return GetTypedExport("NBSettings_GetValueInt64()", "error = %d, value = %lld", id, key, NB_SETTING_INT64, value,
                          AsLongLong);
}
NBErrorCode NBAPI NBSettings_GetValueUInt(NBSettingsId id, const char* key, uint32_t* value)
{
    return GetTypedExport("NBSettings_GetValueUInt(%d, %s, %p)", "error = %d, value = %u", id, key, NB_SETTING_UINT,
                          value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_GetValueUInt8(NBSettingsId id, const char* key, uint8_t* value)
{
    return GetTypedExport("NBSettings_GetValueUInt8(%d, %s, %p)", "error = %d, value = %u", id, key, NB_SETTING_UINT8,
                          value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_GetValueUInt16(NBSettingsId id, const char* key, uint16_t* value)
{
    return GetTypedExport("NBSettings_GetValueUInt16(%d, %s, %p)", "error = %d, value = %u", id, key, NB_SETTING_UINT16,
                          value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_GetValueUInt32(NBSettingsId id, const char* key, uint32_t* value)
{
    return GetTypedExport("NBSettings_GetValueUInt32(%d, %s, %p)", "error = %d, value = %u", id, key, NB_SETTING_UINT32,
                          value, AsUnsigned);
}
NBErrorCode NBAPI NBSettings_GetValueUInt64(NBSettingsId id, const char* key, uint64_t* value)
{
    return GetTypedExport("NBSettings_GetValueUInt64(%d, %s, %p)", "error = %d, value = %llu", id, key,
                          NB_SETTING_UINT64, value, AsUnsignedLongLong);
}
NBErrorCode NBAPI NBSettings_GetValueFloat(NBSettingsId id, const char* key, float* value)
{
    return GetTypedExport("NBSettings_GetValueFloat(%d, %s, %p)", "error = %d, value = %f", id, key, NB_SETTING_FLOAT,
                          value, AsDouble);
}
NBErrorCode NBAPI NBSettings_GetValueDouble(NBSettingsId id, const char* key, double* value)
{
    return GetTypedExport("NBSettings_GetValueDouble(%d, %s, %p)", "error = %d, value = %lf", id, key,
                          NB_SETTING_DOUBLE, value, AsDouble);
}
NBErrorCode NBAPI NBSettings_GetValueBool(NBSettingsId id, const char* key, bool* value)
{
    return GetTypedExport("NBSettings_GetValueBool(%d, %s, %p)", "error = %d, value = %s", id, key, NB_SETTING_BOOL,
                          value, AsBool);
}
NBErrorCode NBAPI NBSettings_GetValueVoidPointer(NBSettingsId id, const char* key, void** value)
{
    return GetTypedExport("NBSettings_GetValueVoidPointer(%d, %s, %p)", "error = %d, value = %p", id, key,
                          NB_SETTING_VOID_POINTER, value, AsPointer);
}
