#pragma once
// The public records as a C99 compiler lays them out, for comparison with the C++ layout.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
enum
{
    kC99LayoutEntries = 18
};
/// Sizes and offsets of the public records in C99, in the order that HeaderLayoutTest lists them.
extern const size_t g_c99Layout[kC99LayoutEntries];
#ifdef __cplusplus
}
#endif
