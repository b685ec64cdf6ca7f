#pragma once
// The .mp4 being written (platform::PendingFile): in its target's folder under no name anybody
// sees, named only when whole, flushed to the disk before, and never over anything that has
// the name meanwhile, not even a dangling symlink. A file never committed leaves nothing.
#include "platform/pendingfile.h"

#include <QString>

#include <cstdint>

namespace video
{

class OutputFile
{
  public:
    //! Opens the file that is to become `target`; false with `error` set when it cannot.
    bool create(const QString &target, QString *error);

    bool write(const std::uint8_t *data, std::size_t size);
    //! As lseek(); -1 on failure.
    std::int64_t seek(std::int64_t offset, int whence);
    std::int64_t size() const;

    enum class Commit { Done, Exists, Failed };
    //! Makes the bytes durable, then gives the file its name without replacing anything there.
    Commit commit(QString *error);

  private:
    platform::PendingFile m_file;
    QString m_target;
};

//! Whether anything has this name: a file, folder, or a symlink even when it points nowhere.
bool nameTaken(const QString &path);

} // namespace video
