#pragma once
// A file's bytes for the readers: mapped into memory where possible, read otherwise. Only
// regular files are opened: a FIFO or a device would block or never end. No Qt.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{

class MappedFile final
{
  public:
    /// Opens and maps `path` (in the system's encoding of file names, UTF-8 on Windows).
    explicit MappedFile(const std::string &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool ok() const { return m_ok; }
    /// Not ok because the name is no regular file (a folder, FIFO, device, socket).
    bool notRegular() const { return m_notRegular; }
    /// Not ok otherwise: the system's error code, errorText() tells it.
    int error() const { return m_error; }
    static std::string errorText(int code);

    const std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    /// The bytes before `offset` are not needed again soon: their pages leave this process's
    /// memory (they are read back from the page cache if they are). Keeps a walk over a large
    /// file within a few megabytes.
    void release(std::size_t offset);

  private:
    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_released = 0;
    void *m_map = nullptr;     // the mapping's start, null when read into m_copy
    void *m_mapping = nullptr; // Windows: the mapping object
    std::string m_copy;
    int m_error = 0;
    bool m_notRegular = false;
    bool m_ok = false;
};

} // namespace platform
