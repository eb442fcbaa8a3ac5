#pragma once
// A settings container: named values kept as text, filled and read by applications through typed sets and
// gets, stored as text files, and the source and target of the system and device settings.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace VDNB2
{
class SettingsContainer
{
public:
    /// Ordered by the unsigned bytes of the key.
    using Entries = std::map<std::string, std::string>;

    /// The key as the gets and sets use it: trimmed of white space at both ends, every blank inside removed.
    /// A null key is the empty key.
    static std::string NormalizeKey(const char* key);

    // Sets insert the key or replace its value. They never fail.
    void SetInt64(const char* key, int64_t value);
    void SetUInt64(const char* key, uint64_t value);
    void SetDouble(const char* key, double value);
    void SetBool(const char* key, bool value);
    /// A null text stores an empty value.
    void SetString(const char* key, const char* text);

    // Gets return true when they wrote the output; an absent key, an empty value or a text that does not
    // convert leaves the output untouched. Integers are clamped to the width of the output.
    bool GetInt8(const char* key, int8_t* value) const;
    bool GetInt16(const char* key, int16_t* value) const;
    bool GetInt32(const char* key, int32_t* value) const;
    bool GetInt64(const char* key, int64_t* value) const;
    bool GetUInt8(const char* key, uint8_t* value) const;
    bool GetUInt16(const char* key, uint16_t* value) const;
    bool GetUInt32(const char* key, uint32_t* value) const;
    bool GetUInt64(const char* key, uint64_t* value) const;
    /// A present, non-empty value that does not begin with a number leaves the output as it was and still
    /// counts as success.
    bool GetDouble(const char* key, double* value) const;
    /// "true" or "false" in any letter case, not trimmed.
    bool GetBool(const char* key, bool* value) const;
    /// Copies the value and its terminating zero when its length is less than `*size` (compared as a signed
    /// number); `*size` becomes the length plus one whenever the key is present. True when it copied.
    bool GetString(const char* key, int32_t* size, char* buffer) const;
    /// Any present value, an empty one too.
    bool GetStdString(const char* key, std::string& value) const;

    bool HasKey(const char* key) const;
    /// False when the key was absent.
    bool RemoveKey(const char* key);
    /// Replaces the map's content by every entry; false when no map is given.
    bool ExportToStdMap(std::map<std::string, std::string>* map) const;

    /// Reads a settings file and merges it into the entries. A null or empty path uses the file name.
    /// True when the file was read; then the file name becomes the path.
    bool LoadFile(const char* path);
    /// Writes the entries into a settings file, keeping its other lines, and replaces the old file in one
    /// step. A null or empty path uses the file name. False, with the old file left whole, on any failure;
    /// on success the file name becomes the path.
    bool SaveFile(const char* path);

    const Entries& GetEntries() const { return m_entries; }
    void ReplaceEntries(Entries entries) { m_entries = std::move(entries); }
    /// The path of the last successful load or save; empty for a new container.
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(std::string fileName) { m_fileName = std::move(fileName); }

private:
    const std::string* Find(const char* key) const;
    /// The value of the key when it is present and not empty.
    const std::string* FindNonEmpty(const char* key) const;

    Entries m_entries;
    std::string m_fileName;
};

/// Replaces the target's entries by a copy of the source's; the file name stays.
void CopySettingsEntries(SettingsContainer& target, const SettingsContainer& source);
} // namespace VDNB2
