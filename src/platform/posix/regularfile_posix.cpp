#include "platform/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

ReadOutcome readRegularFile(const std::string &path, std::size_t maxBytes, std::string &out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadOutcome::Missing;
        return errno == ELOOP || errno == ENXIO ? ReadOutcome::NotRegular : ReadOutcome::Failed;
    }
    struct stat st {
    };
    ReadOutcome outcome = ReadOutcome::Read;
    if (::fstat(fd, &st) != 0)
        outcome = ReadOutcome::Failed;
    else if (!S_ISREG(st.st_mode))
        outcome = ReadOutcome::NotRegular;
    else if (st.st_size < 0 || std::size_t(st.st_size) > maxBytes)
        outcome = ReadOutcome::TooLarge;
    if (outcome == ReadOutcome::Read) {
        // One byte more than allowed tells a file that grew since fstat.
        out.resize(std::size_t(st.st_size) + 1);
        std::size_t have = 0;
        while (have < out.size()) {
            const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                outcome = ReadOutcome::Failed;
                break;
            }
            if (n == 0)
                break;
            have += std::size_t(n);
            if (have > maxBytes) {
                outcome = ReadOutcome::TooLarge;
                break;
            }
            if (have == out.size())
                out.resize(std::min(maxBytes + 1, out.size() * 2));
        }
        out.resize(outcome == ReadOutcome::Read ? have : 0);
    }
    ::close(fd);
    return outcome;
}

} // namespace platform
