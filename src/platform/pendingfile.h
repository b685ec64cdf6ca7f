#pragma once
// A file being written that gets its final name only when it is complete. No Qt.
#include <cstddef>
#include <string>

namespace platform
{

/// The one way the program makes a file (downloads, conversions, caches): the bytes are made
/// durable with syncData(), then the file takes its final name with publish().
/// A file written in its target folder under no name anybody sees (Linux: O_TMPFILE; where the
/// file system has none, and on Windows: a hidden temporary name beside the target), that
/// gets its final name by publish(). Nothing is flushed on its own: syncData() makes the bytes
/// durable, so that a caller can flush many files side by side before it names them. A file
/// never published leaves nothing behind (a hidden temporary one only after a crash, where
/// the file system has no unnamed files; removeLeftovers() takes those away). Paths are in the
/// system's encoding of file names (UTF-8 on Windows). Errors are the system's codes,
/// errorText() tells them. Tests force the hidden name on Linux with the environment variable
/// CAMVIEWER_NO_TMPFILE=1.
class PendingFile final
{
  public:
    PendingFile() = default;
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile() { discard(); }

    /// Opens the file for dir/name (the folder must exist); 0 or an error code.
    int open(const std::string &dir, const std::string &name);
    bool isOpen() const { return m_fd >= 0 || m_handle != nullptr; }
    /// Writes all bytes at the write position (at first the end); 0 or an error code.
    int write(const char *data, std::size_t size);
    /// Moves the write position as lseek() does (whence: SEEK_SET, SEEK_CUR or SEEK_END); the
    /// new position, or -1.
    long long seek(long long offset, int whence);
    /// The file's size so far, or -1.
    long long size() const;
    /// The descriptor for starting the write-back (Linux), else -1.
    int descriptor() const { return m_fd; }
    /// Waits until the bytes are on the disk; 0 or an error code.
    int syncData();
    /// What publish() does when something has the final name already.
    enum class Existing { Replace, Keep };
    /// Closes the file and gives it its final name; 0 or an error code (the file is gone
    /// then). With Existing::Keep nothing that has the name is replaced, not even a dangling
    /// symlink: kNameTaken then.
    int publish(Existing existing = Existing::Replace);
    static constexpr int kNameTaken = -1;
    /// Closes and removes the unpublished file.
    void discard();

    static std::string errorText(int code);

    /// Removes the hidden temporary files that runs which ended without cleaning up (killed,
    /// crashed, power lost) left in dir: only names of the exact form open() makes, and only
    /// files no writer holds (Linux: each writer holds a lock on its file; Windows: its handle
    /// shares nothing, and a file must be untouched for kLeftoverAgeSeconds, since a finished
    /// one is closed an instant before it gets its name). Where the file system knows no locks,
    /// only files untouched for kLeftoverAgeSeconds go. Returns how many were removed.
    static int removeLeftovers(const std::string &dir);
    static constexpr long long kLeftoverAgeSeconds = 3600;

  private:
    std::string m_final;
    std::string m_temp; // the hidden temporary name, empty for an unnamed file
    int m_fd = -1;
    void *m_handle = nullptr; // Windows
};

/// Whether anything has this name: a file, folder, or a symlink even when it points nowhere.
bool nameTaken(const std::string &path);

} // namespace platform
