#pragma once
// A settings field table maps setting keys to the fields of one settings record, so that one walk fills the
// record from a container and another exports it into one.
#include "settings/SettingsContainer.h"
#include "settings/Uncompared.h"
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace VDNB2
{
/// A field of a type that neither walk handles; the entry stands in the table but is passed over.
struct PassedOverField
{
    const void* m_field = nullptr;
};

/// The field of an entry; its alternative is the field type and chooses the conversion.
using SettingsField = std::variant<int8_t*, int16_t*, int32_t*, int64_t*, uint8_t*, uint16_t*, uint32_t*, uint64_t*,
                                   float*, double*, bool*, std::string*, PassedOverField>;

struct SettingsTableEntry
{
    template <class T> SettingsTableEntry(const char* key, T* field) : m_key(key), m_field(field) {}
    template <class T> SettingsTableEntry(const char* key, Uncompared<T>* field) : m_key(key), m_field(&field->m_value)
    {
    }
    SettingsTableEntry(const char* key, PassedOverField field) : m_key(key), m_field(field) {}

    const char* m_key;
    SettingsField m_field;
    /// When set, the fill walk passes the entry over.
    bool m_skip = false;
};

/// The entry of a field named after its key: `m_` followed by the key.
#define NB_SETTINGS_ENTRY(record, key) ::VDNB2::SettingsTableEntry(#key, &(record).m_##key)

/// The entries of one record, in a fixed order, pointing into that record.
using SettingsTable = std::vector<SettingsTableEntry>;

/// Fills each field whose key the container holds with a value that converts; other fields keep their values.
/// A float field whose present value is not a number becomes 0.0.
void SettingsTableApply(const SettingsContainer& container, const SettingsTable& table);
/// Writes each field into the container when the container holds its key already; adds no key.
void SettingsTableExport(SettingsContainer& container, const SettingsTable& table);
} // namespace VDNB2
