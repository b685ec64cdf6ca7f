#include "platform/filelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform
{

namespace
{

// Rounds through open, check and lock; each round that finds the file replaced or removed under
// it starts again. Only several programs starting at once need more than two.
constexpr int kRounds = 8;
constexpr std::size_t kMaxNote = 64;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whatever lies at path in place of a lock file (a symbolic link, a FIFO, a socket, a device,
// a file with further names) is removed, so that the next round makes a regular file. A link
// goes as itself: what it points to is never touched. found, when given, is what the round
// opened: only that is removed, not a lock file another program has put there since.
bool removeOddFile(const std::string &path, const struct stat *found)
{
    struct stat now = {};
    if (::lstat(path.c_str(), &now) != 0)
        return errno == ENOENT; // gone already: the next round makes it
    if (S_ISDIR(now.st_mode) || (S_ISREG(now.st_mode) && now.st_nlink <= 1))
        return false; // a folder stays; a plain file that did not open is no odd one
    if (found && !sameFile(now, *found))
        return true; // replaced in the meantime: the next round looks at the new one
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

FileLock::Result FileLock::tryLock(const std::string &path, const std::string &note)
{
    release();
    m_path = path;
    m_holderNote.clear();
    m_error = 0;
    // Never waits: O_NONBLOCK keeps a FIFO from holding the open up, LOCK_NB the lock.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int round = 0; round < kRounds; ++round) {
        bool writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
        int why = fd < 0 ? errno : 0;
        if (fd < 0 && (why == EACCES || why == EROFS)) {
            // A lock file this user may not write: the lock needs no write access.
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | kFlags);
            if (fd < 0 && errno != ENOENT)
                why = errno; // a missing file in a read-only folder stays EACCES
        }
        if (fd < 0) {
            if (why == EINTR)
                continue;
            // ELOOP: a symbolic link; ENXIO: a socket, or a device without its driver.
            if (why != EACCES && why != EROFS && why != ENOENT && removeOddFile(path, nullptr))
                continue;
            m_error = why;
            return Result::Failed;
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0) {
            m_error = errno;
            ::close(fd);
            return Result::Failed;
        }
        if (!S_ISREG(opened.st_mode) || opened.st_nlink > 1) {
            ::close(fd);
            if (removeOddFile(path, &opened))
                continue;
            m_error = S_ISDIR(opened.st_mode) ? EISDIR : EEXIST;
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            if (why == EWOULDBLOCK) {
                char buffer[kMaxNote];
                const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    m_holderNote.assign(buffer, std::size_t(n));
                ::close(fd);
                return Result::Held;
            }
            ::close(fd);
            if (why == EINTR)
                continue;
            m_error = why; // ENOLCK: a file system without locks
            return Result::Failed;
        }
        // The program before may have removed its file between this open and this lock: a lock
        // on a file that no longer has the name guards nothing.
        struct stat named = {};
        if (::lstat(path.c_str(), &named) != 0 || !sameFile(named, opened)) {
            ::close(fd);
            continue;
        }
        if (writable && ::ftruncate(fd, 0) == 0) {
            ssize_t n;
            do
                n = ::pwrite(fd, note.data(), note.size(), 0);
            while (n < 0 && errno == EINTR);
        }
        m_fd = fd;
        m_writable = writable;
        return Result::Locked;
    }
    m_error = EAGAIN;
    return Result::Failed;
}

bool FileLock::isLocked() const
{
    return m_fd >= 0;
}

void FileLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held: a program that opened it meanwhile finds it nameless once it
    // has the lock, and starts again with a new file.
    struct stat opened = {};
    struct stat named = {};
    if (m_writable && ::fstat(m_fd, &opened) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
        sameFile(opened, named))
        ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

std::string FileLock::errorText(int code)
{
    return std::generic_category().message(code);
}

} // namespace platform
