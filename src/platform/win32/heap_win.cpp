/*
 * Both heap hints do nothing here, so callers need no platform check.
 */
#include "platform/heap.h"

namespace platform
{

void returnLargeBlocks(std::size_t) {}

void limitHeapArenas(int) {}

} // namespace platform
