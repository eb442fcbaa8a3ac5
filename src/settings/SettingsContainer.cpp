/*
 * Stores settings as text under normalised keys and converts on the way in and out. Setters format
 * a value and overwrite the entry of that key; the integer getters look the text up, parse it and
 * clamp it to the width asked for. Numeric and boolean getters treat an empty text like a missing
 * key, whereas the string getters and HasKey accept it.
 */
#include "settings/SettingsContainer.h"
#include "settings/SettingText.h"
#include <algorithm>
#include <cstring>
#include <limits>

namespace VDNB2
{
namespace
{
// For int8_t, 300 becomes 127 and -200 becomes -128 instead of wrapping.
template <class T> T ClampSigned(int64_t value)
{
    return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <class T> T ClampUnsigned(uint64_t value)
{
    return static_cast<T>(std::min<uint64_t>(value, std::numeric_limits<T>::max()));
}

/// The text in lower case; only ASCII letters change, whatever the locale.
std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}
} // namespace

// White space of every kind goes at the ends, but inside only blanks do: " Eye Proc\t" becomes
// "EyeProc", while a tab between the words would stay. Case is kept. A null key and a blank one
// both become the empty key.
std::string SettingsContainer::NormalizeKey(const char* key)
{
    if (key == nullptr)
    {
        return {};
    }
    std::string normalized(TrimSpace(key));
    std::erase(normalized, ' ');
    return normalized;
}

void SettingsContainer::SetInt64(const char* key, int64_t value)
{
    m_entries[NormalizeKey(key)] = FormatSigned(value);
}

void SettingsContainer::SetUInt64(const char* key, uint64_t value)
{
    m_entries[NormalizeKey(key)] = FormatUnsigned(value);
}

void SettingsContainer::SetDouble(const char* key, double value)
{
    m_entries[NormalizeKey(key)] = FormatDouble(value);
}

void SettingsContainer::SetBool(const char* key, bool value)
{
    m_entries[NormalizeKey(key)] = value ? "true" : "false";
}

void SettingsContainer::SetString(const char* key, const char* text)
{
    // A null text still creates an entry: HasKey then reports it, while GetInt32 and GetBool
    // return false.
    m_entries[NormalizeKey(key)] = text == nullptr ? "" : text;
}

// The result points into m_entries, so use it before the entry is changed or removed.
const std::string* SettingsContainer::Find(const char* key) const
{
    const auto it = m_entries.find(NormalizeKey(key));
    return it == m_entries.end() ? nullptr : &it->second;
}

const std::string* SettingsContainer::FindNonEmpty(const char* key) const
{
    const std::string* text = Find(key);
    return text == nullptr || text->empty() ? nullptr : text;
}

namespace
{
// Text without leading digits, such as "abc", gives 0 and true; false means no entry, an empty
// text or a null target.
template <class T> bool GetSigned(const std::string* text, T* value)
{
    if (text == nullptr || value == nullptr)
    {
        return false;
    }
    *value = ClampSigned<T>(ParseSignedDecimal(*text));
    return true;
}

// The unsigned parser accepts no sign or leading space, so "-5" and " 5" both give 0 with true.
template <class T> bool GetUnsigned(const std::string* text, T* value)
{
    if (text == nullptr || value == nullptr)
    {
        return false;
    }
    *value = ClampUnsigned<T>(ParseUnsignedDecimal(*text));
    return true;
}
} // namespace

bool SettingsContainer::GetInt8(const char* key, int8_t* value) const
{
    return GetSigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetInt16(const char* key, int16_t* value) const
{
    return GetSigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetInt32(const char* key, int32_t* value) const
{
    return GetSigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetInt64(const char* key, int64_t* value) const
{
    return GetSigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetUInt8(const char* key, uint8_t* value) const
{
    return GetUnsigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetUInt16(const char* key, uint16_t* value) const
{
    return GetUnsigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetUInt32(const char* key, uint32_t* value) const
{
    return GetUnsigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetUInt64(const char* key, uint64_t* value) const
{
    return GetUnsigned(FindNonEmpty(key), value);
}

bool SettingsContainer::GetDouble(const char* key, double* value) const
{
    const std::string* text = FindNonEmpty(key);
    if (text == nullptr || value == nullptr)
    {
        return false;
    }
    // Text that does not begin with a number leaves the caller's value untouched, yet the result
    // is still true.
    if (const auto number = ParseDouble(*text))
    {
        *value = *number;
    }
    return true;
}

bool SettingsContainer::GetBool(const char* key, bool* value) const
{
    const std::string* text = FindNonEmpty(key);
    if (text == nullptr || value == nullptr)
    {
        return false;
    }
    // Case is ignored but spaces are not trimmed: "TRUE" is accepted, while " true" and "1" fail
    // and leave the value alone.
    const std::string lower = AsciiLower(*text);
    if (lower != "true" && lower != "false")
    {
        return false;
    }
    *value = lower == "true";
    return true;
}

bool SettingsContainer::GetString(const char* key, int32_t* size, char* buffer) const
{
    const std::string* text = Find(key);
    if (text == nullptr || size == nullptr)
    {
        return false;
    }
    const auto length = static_cast<int64_t>(text->size());
    // Strictly less, to leave room for the terminator: "abc" needs a size of 4. With 3, or a null
    // buffer, nothing is copied, but the size still becomes 4 and the caller can retry.
    const bool fits = length < *size && buffer != nullptr;
    if (fits)
    {
        std::memcpy(buffer, text->c_str(), text->size() + 1);
    }
    *size = static_cast<int32_t>(std::min<int64_t>(length + 1, std::numeric_limits<int32_t>::max()));
    return fits;
}

bool SettingsContainer::GetStdString(const char* key, std::string& value) const
{
    const std::string* text = Find(key);
    if (text == nullptr)
    {
        return false;
    }
    value = *text;
    return true;
}

bool SettingsContainer::HasKey(const char* key) const
{
    return Find(key) != nullptr;
}

bool SettingsContainer::RemoveKey(const char* key)
{
    return m_entries.erase(NormalizeKey(key)) == 1;
}

bool SettingsContainer::ExportToStdMap(std::map<std::string, std::string>* map) const
{
    if (map == nullptr)
    {
        return false;
    }
    *map = m_entries;
    return true;
}

void CopySettingsEntries(SettingsContainer& target, const SettingsContainer& source)
{
    // Returns early so that ReplaceEntries is never handed the container's own entries.
    if (&target == &source)
    {
        return;
    }
    target.ReplaceEntries(source.GetEntries());
}
} // namespace VDNB2
