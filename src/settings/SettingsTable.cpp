#include "settings/SettingsTable.h"
#include "settings/SettingText.h"

namespace VDNB2
{
namespace
{
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

void SettingsTableApply(const SettingsContainer& container, const SettingsTable& table)
{
    for (const SettingsTableEntry& entry : table)
    {
        if (entry.m_skip)
        {
            continue;
        }
        const char* key = entry.m_key;
        std::visit(
            Overloaded{
                [&](int8_t* field) { container.GetInt8(key, field); },
                [&](int16_t* field) { container.GetInt16(key, field); },
                [&](int32_t* field) { container.GetInt32(key, field); },
                [&](int64_t* field) { container.GetInt64(key, field); },
                [&](uint8_t* field) { container.GetUInt8(key, field); },
                [&](uint16_t* field) { container.GetUInt16(key, field); },
                [&](uint32_t* field) { container.GetUInt32(key, field); },
                [&](uint64_t* field) { container.GetUInt64(key, field); },
                [&](float* field)
                {
                    // A present text that is no number leaves the 0.0 that the read starts from.
                    double wide = 0.0;
                    if (container.GetDouble(key, &wide))
                    {
                        *field = NarrowToFloat(wide);
                    }
                },
                [&](double* field) { container.GetDouble(key, field); },
                [&](bool* field) { container.GetBool(key, field); },
                [&](std::string* field) { container.GetStdString(key, *field); },
                [](PassedOverField) {},
            },
            entry.m_field);
    }
}

void SettingsTableExport(SettingsContainer& container, const SettingsTable& table)
{
    for (const SettingsTableEntry& entry : table)
    {
        const char* key = entry.m_key;
        if (!container.HasKey(key))
        {
            continue;
        }
        std::visit(
            Overloaded{
                [&](int8_t* field) { container.SetInt64(key, *field); },
                [&](int16_t* field) { container.SetInt64(key, *field); },
                [&](int32_t* field) { container.SetInt64(key, *field); },
                [&](int64_t* field) { container.SetInt64(key, *field); },
                [&](uint8_t* field) { container.SetUInt64(key, *field); },
                [&](uint16_t* field) { container.SetUInt64(key, *field); },
                [&](uint32_t* field) { container.SetUInt64(key, *field); },
                [&](uint64_t* field) { container.SetUInt64(key, *field); },
                [&](float* field) { container.SetDouble(key, static_cast<double>(*field)); },
                [&](double* field) { container.SetDouble(key, *field); },
                [&](bool* field) { container.SetBool(key, *field); },
                [&](std::string* field) { container.SetString(key, field->c_str()); },
                [](PassedOverField) {},
            },
            entry.m_field);
    }
}
} // namespace VDNB2
