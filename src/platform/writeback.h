#pragma once
// Writing a file's data to disk: the write-back started while more of it arrives, and the
// flush that makes it durable. No Qt.
#include <cstdint>

namespace platform
{

/// Asks the system to start writing the given byte range of the open file descriptor to disk
/// and returns without waiting, so that the flush at the end of the file has little left to do.
/// Linux: sync_file_range with SYNC_FILE_RANGE_WRITE. Windows: nothing (the final flush does
/// all the work). Failures are ignored: this only saves time, the final flush is what counts.
void startWriteBack(int fd, std::int64_t offset, std::int64_t length);

/// Waits until the data of the open file descriptor (and what is needed to read it back, its
/// size) is on the disk; 0 on success, else the system's error code. Linux: fdatasync.
/// Windows, where the descriptor is -1 (the caller's file flushes itself when it is closed):
/// nothing, 0.
int syncFileData(int fd);

} // namespace platform
