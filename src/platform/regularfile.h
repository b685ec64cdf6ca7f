#pragma once
// Reading a file that somebody else may have planted: a regular file only, never through a
// link, never more than the caller can use. No Qt.
#include <cstddef>
#include <string>
#include <vector>

namespace platform
{

enum class ReadOutcome {
    Read,       // the bytes are in `out`
    Missing,    // no such file
    NotRegular, // a link (Windows: any reparse point), folder, device, pipe or socket
    TooLarge,   // more than maxBytes
    Failed,     // could not be opened or read
};

/// Reads the whole file at `path` into `out` when it is a regular file of at most maxBytes.
/// The last component of the path is opened without following a link (Linux: O_NOFOLLOW and
/// O_NONBLOCK, so that a FIFO does not block; Windows: FILE_FLAG_OPEN_REPARSE_POINT), and the
/// opened file itself is checked (fstat / GetFileInformationByHandle), so that nothing swapped
/// in between is read. A file that grows past maxBytes while read is TooLarge. Paths are in
/// the system's encoding of file names (UTF-8 on Windows).
ReadOutcome readRegularFile(const std::string &path, std::size_t maxBytes, std::string &out);

/// The names in the folder that are not UTF-8 (Linux: as the bytes stand; a program that reads
/// names as UTF-8 cannot name these files). Windows names are UTF-16 and always convertible:
/// none there. Empty also when the folder cannot be read.
std::vector<std::string> namesNotInUtf8(const std::string &dir);

} // namespace platform
