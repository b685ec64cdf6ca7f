#pragma once
// A file's bytes for the readers: mapped into memory where possible, read otherwise. Only
// regular files are opened: a FIFO or a device would block or never end.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace video
{

class MappedFile
{
  public:
    explicit MappedFile(const QString &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool ok() const { return m_ok; }
    //! Why it could not be opened, in German.
    QString error() const { return m_error; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    //! The bytes before `offset` are not needed again soon: their pages leave this process's
    //! memory (they are read back from the page cache if they are). Keeps a walk over a large
    //! file within a few megabytes.
    void release(std::size_t offset);

  private:
    QByteArray m_copy;
    void *m_map = nullptr;
    std::size_t m_mapSize = 0;
    std::size_t m_released = 0;
    std::span<const std::uint8_t> m_bytes;
    QString m_error;
    bool m_ok = false;
};

} // namespace video
