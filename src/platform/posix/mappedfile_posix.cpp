#include "platform/mappedfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform
{

MappedFile::MappedFile(const std::string &path)
{
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_notRegular = true;
        ::close(fd);
        return;
    }
    m_ok = true;
    const std::size_t size = std::size_t(st.st_size);
    if (size > 0) {
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            m_map = p;
            m_data = static_cast<const std::uint8_t *>(p);
            m_size = size;
        } else {
            // No mapping (a file system without it): the bytes are read.
            m_copy.resize(size);
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::read(fd, m_copy.data() + got, size - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += std::size_t(n);
            }
            m_copy.resize(got);
            m_data = reinterpret_cast<const std::uint8_t *>(m_copy.data());
            m_size = got;
        }
    }
    ::close(fd);
}

void MappedFile::release(std::size_t offset)
{
    if (!m_map)
        return;
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(offset, m_size) / page * page;
    // Only in steps of some megabytes: each call costs a system call and a TLB flush.
    if (end < m_released + 8 * 1024 * 1024) {
        if (end < m_released)
            m_released = end;
        return;
    }
    // The mapping is private and never written: dropping its pages loses nothing.
    ::madvise(static_cast<char *>(m_map) + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}

MappedFile::~MappedFile()
{
    if (m_map)
        ::munmap(m_map, m_size);
}

std::string MappedFile::errorText(int code)
{
    return std::generic_category().message(code);
}

} // namespace platform
