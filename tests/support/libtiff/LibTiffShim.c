/*
 * A Windows libtiff.dll for Wine that hands every call to the system's own libtiff.
 *
 * Windows code calls these entry points with the Windows x64 convention; each one is a thin wrapper that
 * calls the Unix library. Paths arrive as Windows paths and are translated before they are opened.
 */
#include <stdint.h>

#include <tiffio.h>

#include <windows.h>

/* Exported by Wine's kernel32; the result is allocated on the process heap. */
extern char* CDECL wine_get_unix_file_name(const WCHAR* dosPath);

/* The most pointer arguments that any tag takes after the tag itself (the colour map takes three). */
enum
{
    kMaxGetArguments = 4
};

TIFF* CDECL Shim_TIFFOpen(const char* path, const char* mode)
{
    if (path == NULL || mode == NULL)
    {
        return NULL;
    }
    int wideLength = MultiByteToWideChar(CP_ACP, 0, path, -1, NULL, 0);
    if (wideLength <= 0)
    {
        return NULL;
    }
    WCHAR* widePath = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)wideLength * sizeof(WCHAR));
    if (widePath == NULL)
    {
        return NULL;
    }
    MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, wideLength);
    char* unixPath = wine_get_unix_file_name(widePath);
    HeapFree(GetProcessHeap(), 0, widePath);
    if (unixPath == NULL)
    {
        return NULL;
    }
    TIFF* tiff = TIFFOpen(unixPath, mode);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return tiff;
}

void CDECL Shim_TIFFClose(TIFF* tiff)
{
    if (tiff != NULL)
    {
        TIFFClose(tiff);
    }
}

/*
 * Every argument of a get is a pointer, so a fixed number of them is passed on; the Unix library reads only as
 * many as the tag needs. Reading past the caller's last argument reads the caller's own stack frame, which is
 * always there, and the values are never used.
 */
int CDECL Shim_TIFFGetField(TIFF* tiff, uint32_t tag, ...)
{
    if (tiff == NULL)
    {
        return 0;
    }
    void* arguments[kMaxGetArguments];
    __ms_va_list list;
    __ms_va_start(list, tag);
    for (int i = 0; i < kMaxGetArguments; ++i)
    {
        arguments[i] = __builtin_va_arg(list, void*);
    }
    __ms_va_end(list);
    return TIFFGetField(tiff, tag, arguments[0], arguments[1], arguments[2], arguments[3]);
}

static int IsPairOfShorts(uint32_t tag)
{
    return tag == TIFFTAG_PAGENUMBER || tag == TIFFTAG_HALFTONEHINTS || tag == TIFFTAG_YCBCRSUBSAMPLING ||
           tag == TIFFTAG_DOTRANGE;
}

static int IsFloatingPoint(TIFFDataType type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

static int IsSixtyFourBit(TIFFDataType type)
{
    return type == TIFF_LONG8 || type == TIFF_SLONG8 || type == TIFF_IFD8;
}

/*
 * A set passes values of different kinds, which the two conventions place in different registers, so the
 * arguments are read by what the tag's field description says they are.
 */
int CDECL Shim_TIFFSetField(TIFF* tiff, uint32_t tag, ...)
{
    const TIFFField* field = tiff != NULL ? TIFFFieldWithTag(tiff, tag) : NULL;
    if (field == NULL)
    {
        return 0;
    }
    TIFFDataType type = TIFFFieldDataType(field);
    int result = 0;
    __ms_va_list list;
    __ms_va_start(list, tag);
    if (TIFFFieldPassCount(field))
    {
        int count = __builtin_va_arg(list, int);
        void* values = __builtin_va_arg(list, void*);
        result = TIFFSetField(tiff, tag, count, values);
    }
    else if (IsPairOfShorts(tag))
    {
        int first = __builtin_va_arg(list, int);
        int second = __builtin_va_arg(list, int);
        result = TIFFSetField(tiff, tag, first, second);
    }
    else if (tag == TIFFTAG_COLORMAP || tag == TIFFTAG_TRANSFERFUNCTION)
    {
        void* first = __builtin_va_arg(list, void*);
        void* second = __builtin_va_arg(list, void*);
        void* third = __builtin_va_arg(list, void*);
        result = TIFFSetField(tiff, tag, first, second, third);
    }
    else if (type == TIFF_ASCII || TIFFFieldWriteCount(field) != 1)
    {
        result = TIFFSetField(tiff, tag, __builtin_va_arg(list, void*));
    }
    else if (IsFloatingPoint(type))
    {
        result = TIFFSetField(tiff, tag, __builtin_va_arg(list, double));
    }
    else if (IsSixtyFourBit(type))
    {
        result = TIFFSetField(tiff, tag, __builtin_va_arg(list, uint64_t));
    }
    else
    {
        result = TIFFSetField(tiff, tag, __builtin_va_arg(list, int));
    }
    __ms_va_end(list);
    return result;
}

int64_t CDECL Shim_TIFFReadEncodedStrip(TIFF* tiff, uint32_t strip, void* buffer, int64_t size)
{
    if (tiff == NULL)
    {
        return -1;
    }
    return TIFFReadEncodedStrip(tiff, strip, buffer, (tmsize_t)size);
}

int64_t CDECL Shim_TIFFWriteEncodedStrip(TIFF* tiff, uint32_t strip, void* data, int64_t size)
{
    if (tiff == NULL)
    {
        return -1;
    }
    return TIFFWriteEncodedStrip(tiff, strip, data, (tmsize_t)size);
}

int CDECL Shim_TIFFWriteScanline(TIFF* tiff, void* buffer, uint32_t row, uint16_t sample)
{
    if (tiff == NULL)
    {
        return -1;
    }
    return TIFFWriteScanline(tiff, buffer, row, sample);
}
