#include "platform/pendingfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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
