#include "platform/heap.h"

namespace platform
{

void returnLargeBlocks(std::size_t) {}

} // namespace platform
