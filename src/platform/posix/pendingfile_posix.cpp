#include "platform/pendingfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/utsname.h>
#endif
#include <system_error>
#include <unistd.h>

namespace platform
{

namespace
{

// A free hidden name beside the target, made and opened at once.
int makeTemp(const std::string &final, std::string &temp)
{
    const std::size_t slash = final.rfind('/');
    temp = final.substr(0, slash + 1) + '.' + final.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0)
        ::fchmod(fd, 0644); // mkostemp's 0600 would keep the stored file from other users
    return fd;
}

} // namespace

int PendingFile::open(const std::string &dir, const std::string &name)
{
    discard();
    m_final = dir + '/' + name;
    // An unnamed file is named through /proc, which a container may lack.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds) {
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

int PendingFile::syncFileSystem()
{
    if (m_fd < 0)
        return EBADF;
#ifdef __linux__
    // Since Linux 5.8 a write-back error of the file system since this file was opened is
    // reported here too; before, an error would go unseen, so older kernels are not trusted.
    static const bool reportsErrors = [] {
        utsname u{};
        int major = 0, minor = 0;
        return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    if (!reportsErrors)
        return -1;
    while (::syncfs(m_fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
#else
    return -1;
#endif
}

int PendingFile::writeError()
{
    if (m_fd < 0)
        return EBADF;
#ifdef __linux__
    // Waiting for the write-back of the whole file reports an error it met (the kernel keeps
    // one per file and tells each open file of it once).
    constexpr unsigned waitAll =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (::sync_file_range(m_fd, 0, 0, waitAll) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
#else
    return syncData();
#endif
}

unsigned long long PendingFile::fileSystemId() const
{
    struct stat st {
    };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<unsigned long long>(st.st_dev);
}

int PendingFile::publish()
{
    if (m_fd < 0)
        return EBADF;
    int error = 0;
    if (m_temp.empty()) {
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

std::string PendingFile::errorText(int code)
{
    return std::generic_category().message(code);
}

} // namespace platform
