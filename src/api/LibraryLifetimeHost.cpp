// The host build links the library into the program itself: it is never unloaded.
#include "api/LibraryLifetime.h"

namespace VDNB2
{
void KeepLibraryLoaded() {}
} // namespace VDNB2
