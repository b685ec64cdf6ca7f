#include "platform/writeback.h"

namespace platform
{

// Windows has no way to start write-back of a range without waiting for it; the flush at the
// end of the file does the whole work there.
void startWriteBack(int, std::int64_t, std::int64_t) {}

} // namespace platform
