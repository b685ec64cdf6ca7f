#pragma once
// Starting the write-back of a file's data while more of it arrives. No Qt.
#include <cstdint>

namespace platform
{

/// Asks the system to start writing the given byte range of the open file descriptor to disk
/// and returns without waiting, so that the flush at the end of the file has little left to do.
/// Linux: sync_file_range with SYNC_FILE_RANGE_WRITE. Windows: nothing (the final flush does
/// all the work). Failures are ignored: this only saves time, the final flush is what counts.
void startWriteBack(int fd, std::int64_t offset, std::int64_t length);

} // namespace platform
