/*
 * Opens a regular file and hands out its contents as one read-only span, which points either into
 * a private mapping or into a buffer the object holds itself. The Windows build reads the whole
 * file, and there release() does nothing. Elsewhere the constructor maps the file, and a reader
 * walking forward calls release() to drop the pages behind it. The span is valid only as long as
 * the object lives.
 */
#include "mappedfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace video
{

namespace
{
const QString kNotRegular = QStringLiteral("keine gewöhnliche Datei");
}

#ifdef _WIN32
MappedFile::MappedFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_error = kNotRegular;
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("kann nicht geöffnet werden (%1)").arg(f.errorString());
        return;
    }
    m_copy = f.readAll();
    m_bytes = {reinterpret_cast<const std::uint8_t *>(m_copy.constData()),
               std::size_t(m_copy.size())};
    m_ok = true;
}

MappedFile::~MappedFile() = default;

void MappedFile::release(std::size_t) {}
#else
MappedFile::MappedFile(const QString &path)
{
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_error = QStringLiteral("kann nicht geöffnet werden (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = kNotRegular;
        ::close(fd);
        return;
    }
    m_ok = true;
    // An empty file is a success with an empty span. It skips the mapping because mmap() refuses a
    // length of zero.
    const std::size_t size = std::size_t(st.st_size);
    if (size > 0) {
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            m_map = p;
            m_mapSize = size;
            m_bytes = {static_cast<const std::uint8_t *>(p), size};
        } else {
            QFile f;
            if (f.open(fd, QIODevice::ReadOnly)) {
                m_copy = f.readAll();
                m_bytes = {reinterpret_cast<const std::uint8_t *>(m_copy.constData()),
                           std::size_t(m_copy.size())};
            }
        }
    }
    ::close(fd);
}

void MappedFile::release(std::size_t offset)
{
    if (!m_map)
        return;
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounded down to a page start, so the page holding `offset` stays: with 4096-byte pages,
    // offset 10000 gives 8192.
    const std::size_t end = std::min(offset, m_mapSize) / page * page;
    // Only in steps of some megabytes: each call costs a system call and a TLB flush.
    if (end < m_released + 8 * 1024 * 1024) {
        // A smaller offset means a new walk from further back. Lowering the mark lets the pages it
        // reads in again be dropped later.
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
        ::munmap(m_map, m_mapSize);
}
#endif

} // namespace video
