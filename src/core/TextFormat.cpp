#include "core/TextFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace VDNB2
{
namespace
{
enum class Length
{
    None,
    Char,     // hh
    Short,    // h
    Long,     // l
    LongLong, // ll
    IntMax,   // j
    Size,     // z
    PtrDiff,  // t
    LongDouble,
};

// One conversion, copied out of the format with its flags, width, precision and length, e.g. "%-08.3lld".
struct Spec
{
    char text[32] = {};
    std::size_t length = 0;
    bool tooLong = false;

    void Add(char c)
    {
        if (length + 1 < sizeof(text))
            text[length++] = c;
        else
            tooLong = true;
    }
};

template <typename T> void AppendOne(std::string& out, const char* spec, T value)
{
    char local[128];
    const int needed = std::snprintf(local, sizeof(local), spec, value);
    if (needed < 0)
        return;
    if (static_cast<std::size_t>(needed) < sizeof(local))
    {
        out.append(local, static_cast<std::size_t>(needed));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed) + 1);
    std::snprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, spec, value);
    out.resize(start + static_cast<std::size_t>(needed));
}

// A '*' width or precision, formatted into `spec` as digits so that `spec` takes a single argument.
void AddStarValue(Spec& spec, int value)
{
    char digits[16];
    const int n = std::snprintf(digits, sizeof(digits), "%d", value);
    for (int i = 0; i < n; ++i)
        spec.Add(digits[i]);
}

void AppendSigned(std::string& out, const char* spec, Length length, va_list& args)
{
    switch (length)
    {
    case Length::Long:
        AppendOne(out, spec, va_arg(args, long));
        break;
    case Length::LongLong:
        AppendOne(out, spec, va_arg(args, long long));
        break;
    case Length::IntMax:
        AppendOne(out, spec, va_arg(args, intmax_t));
        break;
    case Length::Size:
    case Length::PtrDiff:
        AppendOne(out, spec, va_arg(args, ptrdiff_t));
        break;
    default: // char and short arrive promoted to int
        AppendOne(out, spec, va_arg(args, int));
        break;
    }
}

void AppendUnsigned(std::string& out, const char* spec, Length length, va_list& args)
{
    switch (length)
    {
    case Length::Long:
        AppendOne(out, spec, va_arg(args, unsigned long));
        break;
    case Length::LongLong:
        AppendOne(out, spec, va_arg(args, unsigned long long));
        break;
    case Length::IntMax:
        AppendOne(out, spec, va_arg(args, uintmax_t));
        break;
    case Length::Size:
    case Length::PtrDiff:
        AppendOne(out, spec, va_arg(args, size_t));
        break;
    default:
        AppendOne(out, spec, va_arg(args, unsigned int));
        break;
    }
}

// Reads the length modifier at `p` and adds it to `spec`; returns the character after it.
const char* ReadLength(const char* p, Spec& spec, Length& length)
{
    length = Length::None;
    switch (*p)
    {
    case 'h':
        length = (p[1] == 'h') ? Length::Char : Length::Short;
        break;
    case 'l':
        length = (p[1] == 'l') ? Length::LongLong : Length::Long;
        break;
    case 'j':
        length = Length::IntMax;
        break;
    case 'z':
        length = Length::Size;
        break;
    case 't':
        length = Length::PtrDiff;
        break;
    case 'L':
        length = Length::LongDouble;
        break;
    default:
        return p;
    }
    const int letters = (length == Length::Char || length == Length::LongLong) ? 2 : 1;
    for (int i = 0; i < letters; ++i)
        spec.Add(*p++);
    return p;
}

// Formats one conversion that starts after its '%'. Returns the character after it, or null when the
// conversion is not understood (no argument may be read after that).
const char* AppendConversion(std::string& out, const char* p, va_list& args)
{
    Spec spec;
    spec.Add('%');
    while (std::strchr("-+ #0", *p) != nullptr && *p != '\0')
        spec.Add(*p++);
    if (*p == '*')
    {
        AddStarValue(spec, va_arg(args, int));
        ++p;
    }
    else
        while (*p >= '0' && *p <= '9')
            spec.Add(*p++);
    if (*p == '.')
    {
        spec.Add(*p++);
        if (*p == '*')
        {
            const int precision = va_arg(args, int);
            if (precision >= 0)
                AddStarValue(spec, precision);
            else
                spec.length = static_cast<std::size_t>(std::strrchr(spec.text, '.') - spec.text); // as if absent
            ++p;
        }
        else
            while (*p >= '0' && *p <= '9')
                spec.Add(*p++);
    }
    Length length = Length::None;
    p = ReadLength(p, spec, length);
    const char conversion = *p;
    spec.Add(conversion);
    if (spec.tooLong)
        return nullptr;
    spec.text[spec.length] = '\0';

    switch (conversion)
    {
    case 'd':
    case 'i':
        AppendSigned(out, spec.text, length, args);
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        AppendUnsigned(out, spec.text, length, args);
        break;
    case 'c':
        if (length != Length::None)
            return nullptr;
        AppendOne(out, spec.text, va_arg(args, int));
        break;
    case 's':
    {
        if (length != Length::None)
            return nullptr;
        const char* text = va_arg(args, const char*);
        AppendOne(out, spec.text, text != nullptr ? text : "(null)");
        break;
    }
    case 'p':
        AppendOne(out, spec.text, va_arg(args, void*));
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == Length::LongDouble)
            AppendOne(out, spec.text, va_arg(args, long double));
        else
            AppendOne(out, spec.text, va_arg(args, double));
        break;
    case '%':
        out.push_back('%');
        break;
    case 'n':
        (void)va_arg(args, void*); // never written through
        break;
    default:
        return nullptr;
    }
    return p + 1;
}
} // namespace

void AppendFormatV(std::string& out, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    va_list own;
    va_copy(own, args);
    const char* p = format;
    while (*p != '\0')
    {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr)
        {
            out.append(p);
            break;
        }
        out.append(p, static_cast<std::size_t>(percent - p));
        const char* next = AppendConversion(out, percent + 1, own);
        if (next == nullptr)
        {
            out.append(percent);
            break;
        }
        p = next;
    }
    va_end(own);
}

std::string FormatText(const char* format, ...)
{
    std::string out;
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
    return out;
}
} // namespace VDNB2
