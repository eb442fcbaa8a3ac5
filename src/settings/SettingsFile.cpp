// The settings text file: lines "[Key] = value // comment" among lines of any other text. Loading merges the
// keys into a container; saving rewrites the values of the container's keys in place, keeps every other line
// as it stands and appends the keys that the file lacks.
#include "platform/Files.h"
#include "settings/SettingText.h"
#include "settings/SettingsContainer.h"
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace VDNB2
{
namespace
{
/// Longer lines are read as several lines of at most this many characters.
constexpr std::size_t kLineReadSize = 2048;
constexpr const char* kTemporarySuffix = ".temp";

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Reads the next piece of a line, its line feed included when it fits; false at the end of the file. Every
/// byte is kept, a zero byte too, so that a save copies lines that it does not rewrite exactly.
bool ReadLine(std::FILE* file, std::string& line)
{
    line.clear();
    while (line.size() < kLineReadSize - 1)
    {
        const int c = std::getc(file);
        if (c == EOF)
        {
            break;
        }
        line += static_cast<char>(c);
        if (c == '\n')
        {
            break;
        }
    }
    return !line.empty();
}

std::string_view StripEqualSigns(std::string_view text)
{
    while (!text.empty() && text.front() == '=')
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '=')
    {
        text.remove_suffix(1);
    }
    return text;
}

/// What follows the closing bracket, without white space and equals signs at its ends: the value, perhaps
/// followed by a comment.
std::string_view ValueAndComment(std::string_view afterBracket)
{
    return TrimSpace(StripEqualSigns(TrimSpace(afterBracket)));
}

std::string_view ValueOf(std::string_view valueAndComment)
{
    return TrimSpace(valueAndComment.substr(0, valueAndComment.find("//")));
}

struct KeyLine
{
    std::string m_key;
    /// Index of the first character after the closing bracket, in the line as read.
    std::size_t m_afterBracket = 0;
};

/// A key line begins, after white space, with "[" and holds a "]". The key is the text between, without blanks.
std::optional<KeyLine> ParseKeyLine(std::string_view line)
{
    const std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty() || trimmed.front() != '[')
    {
        return std::nullopt;
    }
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
    {
        return std::nullopt;
    }
    KeyLine keyLine;
    keyLine.m_key = trimmed.substr(1, close - 1);
    std::erase(keyLine.m_key, ' ');
    keyLine.m_afterBracket = line.find(']') + 1;
    return keyLine;
}

std::string_view ValueOfKeyLine(std::string_view line, const KeyLine& keyLine)
{
    return ValueOf(ValueAndComment(line.substr(keyLine.m_afterBracket)));
}

/// The line with the value after its key replaced; layout, equals signs and comment stay. An empty value is
/// filled in directly behind the bracket, unless equals signs on both sides of a blank would then be read as
/// part of the value: then it goes behind the first of them. Where neither reads back as the value (it would
/// run into a comment, say), the line is written afresh as "[Key] = value", its comment dropped.
std::string ReplaceValue(const std::string& line, const KeyLine& keyLine, const std::string& value)
{
    const std::string_view text = line;
    const std::string_view valueAndComment = ValueAndComment(text.substr(keyLine.m_afterBracket));
    // The view lies inside the line: its own position, not the first text that looks the same, is the value's.
    const std::size_t start = valueAndComment.empty() ? keyLine.m_afterBracket
                                                      : static_cast<std::size_t>(valueAndComment.data() - text.data());
    const std::size_t oldLength = ValueOf(valueAndComment).size();
    std::string replaced = line.substr(0, start) + value + line.substr(start + oldLength);
    if (ValueOfKeyLine(replaced, keyLine) == value)
    {
        return replaced;
    }
    std::size_t behindEquals = keyLine.m_afterBracket;
    while (behindEquals < line.size() && IsSettingSpace(line[behindEquals]))
    {
        ++behindEquals;
    }
    while (behindEquals < line.size() && line[behindEquals] == '=')
    {
        ++behindEquals;
    }
    std::string moved = line.substr(0, behindEquals) + value + line.substr(behindEquals);
    if (ValueOfKeyLine(moved, keyLine) == value)
    {
        return moved;
    }
    const std::size_t lineEnd = line.find_first_of("\r\n", keyLine.m_afterBracket);
    std::string fresh = line.substr(0, keyLine.m_afterBracket) + " = " + value +
                        (lineEnd == std::string::npos ? std::string() : line.substr(lineEnd));
    // A value that no line can hold (one beginning with "=", say) keeps the first form.
    return ValueOfKeyLine(fresh, keyLine) == value ? fresh : replaced;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

/// A key line longer than a read would come back in pieces, the rest as lines of its own.
bool ReadsAsOneLine(const std::string& keyLine)
{
    const std::size_t withLineFeed = keyLine.size() + (keyLine.ends_with('\n') ? 0 : 1);
    return withLineFeed <= kLineReadSize - 1;
}

/// Writes the merged file into `out`: the lines of the old file, with the container's keys rewritten, then the
/// keys that the old file lacks. False when a key line would not read back as written.
bool WriteMerged(std::FILE* out, std::FILE* old, const SettingsContainer::Entries& entries)
{
    bool ok = true;
    char lastWritten = '\n';
    const auto write = [&](const std::string& text)
    {
        if (!text.empty())
        {
            ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
            lastWritten = text.back();
        }
    };
    std::set<std::string> written;
    std::string line;
    while (old != nullptr && ReadLine(old, line))
    {
        const auto keyLine = ParseKeyLine(line);
        const auto entry = keyLine ? entries.find(keyLine->m_key) : entries.end();
        if (entry == entries.end())
        {
            write(line);
            continue;
        }
        // Every line of a key gets its value, so that the file reads back as it was saved.
        const bool splitLine = line.back() != '\n' && line.size() == kLineReadSize - 1;
        const std::string rewritten = ReplaceValue(line, *keyLine, entry->second);
        if (splitLine || !ReadsAsOneLine(rewritten))
        {
            return false;
        }
        write(rewritten);
        written.insert(entry->first);
    }
    if (old != nullptr && std::ferror(old) != 0)
    {
        return false;
    }
    if (lastWritten != '\n')
    {
        write("\n");
    }
    for (const auto& [key, value] : entries)
    {
        if (!written.contains(key))
        {
            const std::string appended = "[" + key + "] = " + value + "\n";
            if (!ReadsAsOneLine(appended))
            {
                return false;
            }
            write(appended);
        }
    }
    return ok;
}

std::string ChoosePath(const char* path, const std::string& fileName)
{
    return path != nullptr && *path != '\0' ? std::string(path) : fileName;
}
} // namespace

bool SettingsContainer::LoadFile(const char* path)
{
    const std::string chosen = ChoosePath(path, m_fileName);
    if (chosen.empty())
    {
        return false;
    }
    const File file(platform::OpenStream(chosen, "rt"));
    if (!file)
    {
        return false;
    }
    Entries loaded = m_entries;
    std::string line;
    while (ReadLine(file.get(), line))
    {
        if (const auto keyLine = ParseKeyLine(line))
        {
            loaded[keyLine->m_key] = ValueOfKeyLine(line, *keyLine);
        }
    }
    if (std::ferror(file.get()) != 0)
    {
        return false;
    }
    m_entries = std::move(loaded);
    m_fileName = chosen;
    return true;
}

bool SettingsContainer::SaveFile(const char* path)
{
    const std::string chosen = ChoosePath(path, m_fileName);
    if (chosen.empty())
    {
        return false;
    }
    // A line break in a key or value would write lines of its own into the file, and a "]" in a key would end
    // it early: the file would read back as other keys.
    for (const auto& [key, value] : m_entries)
    {
        if (HasLineBreak(key) || HasLineBreak(value) || key.find(']') != std::string::npos)
        {
            return false;
        }
    }
    File old(platform::OpenStream(chosen, "rt"));
    if (!old && platform::ReadFileAttributes(chosen).has_value())
    {
        return false; // it exists but cannot be read: writing would lose its lines
    }
    const std::string temporary = chosen + kTemporarySuffix;
    File out(platform::OpenStream(temporary, "wt"));
    if (!out)
    {
        return false;
    }
    bool ok = WriteMerged(out.get(), old.get(), m_entries);
    ok = platform::FlushToDisk(out.get()) && ok;
    ok = std::fclose(out.release()) == 0 && ok;
    old.reset(); // an open file cannot be replaced on every system
    ok = ok && platform::MoveFileReplacing(temporary, chosen);
    if (!ok)
    {
        platform::RemoveFile(temporary);
        return false;
    }
    m_fileName = chosen;
    return true;
}
} // namespace VDNB2
