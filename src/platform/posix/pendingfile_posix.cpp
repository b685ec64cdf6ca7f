#include "platform/pendingfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

// The characters mkostemp puts in place of "XXXXXX".
bool isTempChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ".NAME.XXXXXX", as makeTemp makes them.
bool isTempName(const std::string &n)
{
    constexpr std::size_t kSuffix = 7; // ".XXXXXX"
    if (n.size() < 1 + 1 + kSuffix || n[0] != '.' || n[n.size() - kSuffix] != '.')
        return false;
    for (std::size_t i = n.size() - kSuffix + 1; i < n.size(); ++i)
        if (!isTempChar(n[i]))
            return false;
    return true;
}

// A free hidden name beside the target, made, opened and locked at once. The lock tells a
// later run's removeLeftovers() that the file is being written; one that took the lock first
// removes the file, and another name is made.
int makeTemp(const std::string &final, std::string &temp)
{
    const std::size_t slash = final.rfind('/');
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = final.substr(0, slash + 1) + '.' + final.substr(slash + 1) + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return fd;
        struct stat st = {};
        if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
            (::fstat(fd, &st) == 0 && st.st_nlink == 0)) {
            ::close(fd); // a sweep holds it or has removed it already
            continue;
        }
        ::fchmod(fd, 0644); // mkostemp's 0600 would keep the stored file from other users
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool forcedNamed()
{
    const char *v = std::getenv("CAMVIEWER_NO_TMPFILE");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace

int PendingFile::open(const std::string &dir, const std::string &name)
{
    discard();
    m_final = dir + '/' + name;
    // An unnamed file is named through /proc, which a container may lack.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds && !forcedNamed()) {
        m_fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    m_fd = makeTemp(m_final, m_temp); // no unnamed files on this file system
    if (m_fd < 0) {
        m_temp.clear();
        return errno;
    }
    return 0;
}

int PendingFile::write(const char *data, std::size_t size)
{
    if (m_fd < 0)
        return EBADF;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

long long PendingFile::seek(long long offset, int whence)
{
    return m_fd < 0 ? -1 : (long long)::lseek(m_fd, off_t(offset), whence);
}

long long PendingFile::size() const
{
    struct stat st = {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? (long long)st.st_size : -1;
}

int PendingFile::syncData()
{
    if (m_fd < 0)
        return EBADF;
    while (::fdatasync(m_fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int PendingFile::publish(Existing existing)
{
    if (m_fd < 0)
        return EBADF;
    int error = 0;
    if (existing == Existing::Keep) {
        if (m_temp.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_final.c_str(), AT_SYMLINK_FOLLOW) != 0)
                error = errno;
        } else {
            error = ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_final.c_str(),
                                RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
            if (error == EINVAL || error == ENOSYS) {
                // File systems without renameat2: link() fails as well when the name is taken.
                error = ::link(m_temp.c_str(), m_final.c_str()) == 0 ? 0 : errno;
                if (!error)
                    ::unlink(m_temp.c_str());
            }
            if (!error)
                m_temp.clear();
        }
        if (error == EEXIST)
            error = kNameTaken;
    } else if (m_temp.empty()) {
        // The unnamed file gets its name by a link; over an existing file through a hidden
        // name and a rename, which replaces in one step.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_final.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            if (error == EEXIST) {
                error = 0;
                for (int attempt = 0; attempt < 100; ++attempt) {
                    const std::size_t slash = m_final.rfind('/');
                    const std::string hidden =
                        m_final.substr(0, slash + 1) + '.' + m_final.substr(slash + 1) + '.' +
                        std::to_string(::getpid()) + '.' + std::to_string(attempt);
                    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(),
                                 AT_SYMLINK_FOLLOW) != 0) {
                        error = errno;
                        if (error == EEXIST)
                            continue;
                        break;
                    }
                    error = ::rename(hidden.c_str(), m_final.c_str()) == 0 ? 0 : errno;
                    if (error)
                        ::unlink(hidden.c_str());
                    break;
                }
            }
        }
    } else {
        error = ::rename(m_temp.c_str(), m_final.c_str()) == 0 ? 0 : errno;
        if (!error)
            m_temp.clear();
    }
    if (::close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    return error;
}

void PendingFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

int PendingFile::removeLeftovers(const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d)) {
        if (isTempName(e->d_name))
            names.emplace_back(e->d_name);
    }
    const int dirFd = ::dirfd(d);
    int removed = 0;
    for (const std::string &name : names) {
        const int fd = ::openat(dirFd, name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        bool unused = false;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                unused = true;             // no writer holds it (a killed one's lock went with it)
            else if (errno != EWOULDBLOCK) // no locks here: only an old file is surely unused
                unused = std::time(nullptr) - st.st_mtime > kLeftoverAgeSeconds;
        }
        // Still the file that was looked at, not one that took its name meanwhile.
        struct stat now = {};
        if (unused && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd); // the lock goes with it
    }
    ::closedir(d);
    return removed;
}

bool nameTaken(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string PendingFile::errorText(int code)
{
    if (code == kNameTaken)
        return std::generic_category().message(EEXIST);
    return std::generic_category().message(code);
}

} // namespace platform
