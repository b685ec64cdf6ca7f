#pragma once
// A file's bytes for the readers (platform::MappedFile), with Qt's names and German reasons.
#include "platform/mappedfile.h"

#include <QString>

#include <cstdint>
#include <span>

namespace video
{

//! A file name as the platform's functions take it (UTF-8, the system's separators).
std::string platformPath(const QString &path);

class MappedFile
{
  public:
    explicit MappedFile(const QString &path) : m_file(platformPath(path)) {}

    bool ok() const { return m_file.ok(); }
    //! Why it could not be opened, in German.
    QString error() const;
    std::span<const std::uint8_t> bytes() const { return {m_file.data(), m_file.size()}; }
    //! The bytes before `offset` are not needed again soon (platform::MappedFile::release).
    void release(std::size_t offset) { m_file.release(offset); }

  private:
    platform::MappedFile m_file;
};

} // namespace video
