#pragma once
// A lock that the system holds on an open file for as long as the file is open: a process that
// ends in any way (a crash, SIGKILL, a power loss) holds nothing, whatever the file contains.
// No Qt.
#include <string>

namespace platform
{

/// The lock file at a path, opened and locked without waiting (Linux: flock, Windows:
/// LockFileEx). Only a regular file of one name is used: a symbolic link (never followed, Linux
/// O_NOFOLLOW; Windows: a reparse point), a FIFO, a device or a file with further hard links in
/// its place is replaced by a new regular file, so that nothing there blocks, hangs or is
/// written through. The file's content is a short note (the holder's process id); it plays no
/// part in the locking. Paths are in the system's encoding of file names (UTF-8 on Windows).
/// The file is not handed to child processes. Errors are the system's codes.
class FileLock final
{
  public:
    enum class Result {
        Locked, // this object holds the lock now
        Held,   // another open file holds it (another process, or another FileLock)
        Failed, // no lock could be made (a read-only folder, a folder of that name); see error()
    };

    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }

    /// Opens the lock file (making or replacing it as needed) and takes its lock. Locked: the
    /// file's content is now note (where the file can be written). Held: holderNote() is what
    /// the holder wrote.
    Result tryLock(const std::string &path, const std::string &note);
    /// The note read from the file when tryLock found the lock held; at most 64 bytes.
    const std::string &holderNote() const { return m_holderNote; }
    /// The system's code of the last Failed.
    int error() const { return m_error; }
    bool isLocked() const;
    /// Removes the lock file and lets the lock go (the file's end lets it go as well).
    void release();

    static std::string errorText(int code);

  private:
    std::string m_path;
    std::string m_holderNote;
    int m_error = 0;
    int m_fd = -1;
    void *m_handle = nullptr; // Windows
    bool m_writable = false;
};

} // namespace platform
