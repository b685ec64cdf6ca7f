#include "platform/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

namespace
{

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF.
bool isUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int more = 0;
        unsigned int cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + std::size_t(more) >= s.size())
            return false; // cut short
        for (int k = 1; k <= more; ++k) {
            const unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

} // namespace

std::vector<std::string> namesNotInUtf8(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!isUtf8(name))
            out.push_back(name);
    }
    ::closedir(d);
    return out;
}

} // namespace platform
