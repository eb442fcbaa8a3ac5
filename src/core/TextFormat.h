#pragma once
// printf-style formatting that behaves the same on every C runtime the library is built for.
//
// The formats are those of C99 ("%d", "%lld", "%llu", "%zu", "%.2f", "%s", "%p", ...). A null "%s" argument is
// written as "(null)", "%n" writes nothing, and an unknown conversion ends the formatting there (the rest of the
// format is copied as it stands and no further argument is read). Microsoft's "%I64d" is not accepted: the
// compiler rejects it in every function marked with NB_PRINTF_FORMAT, so "%lld" and "%llu" stand for it.
#include <cstdarg>
#include <string>

#if defined(__clang__)
#define NB_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define NB_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#endif

namespace VDNB2
{
/// Appends the formatted text to `out`. A null format appends nothing.
void AppendFormatV(std::string& out, const char* format, va_list args);
std::string FormatText(const char* format, ...) NB_PRINTF_FORMAT(1, 2);
} // namespace VDNB2
