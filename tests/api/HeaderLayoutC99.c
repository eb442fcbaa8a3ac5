/* Compiled as strict C99 with all warnings as errors: the public header must stand that. */
#include "HeaderLayoutC99.h"
#include "nimbra2.h"

const size_t g_c99Layout[kC99LayoutEntries] = {NB_PUBLIC_LAYOUT(NB_LAYOUT_MEASURED)};
