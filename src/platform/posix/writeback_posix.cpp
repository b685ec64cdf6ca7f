#include "platform/writeback.h"

#include <fcntl.h>

namespace platform
{

void startWriteBack(int fd, std::int64_t offset, std::int64_t length)
{
    if (fd < 0 || length <= 0)
        return;
    // Only starts the I/O; it neither waits for it nor flushes metadata.
    (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

} // namespace platform
