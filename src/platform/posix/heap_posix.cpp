#include "platform/heap.h"

#include <climits>
#include <malloc.h>

namespace platform
{

void returnLargeBlocks(std::size_t bytes)
{
    // Setting it at all also turns off the threshold's moving up.
    mallopt(M_MMAP_THRESHOLD, int(bytes < std::size_t(INT_MAX) ? bytes : std::size_t(INT_MAX)));
}

void limitHeapArenas(int arenas)
{
    mallopt(M_ARENA_MAX, arenas);
}

} // namespace platform
