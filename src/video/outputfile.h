#pragma once
// A new file written under a hidden temporary name in its target's folder and given its name
// only when whole: the temporary file is created exclusively (never through a symlink), gets
// the mode the umask gives, and the final name is taken only when nothing has it, not even a
// dangling symlink.
#include <QString>

#include <cstdint>

namespace video
{

class OutputFile
{
  public:
    OutputFile() = default;
    ~OutputFile(); // removes the temporary file unless it was committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    //! Creates ".convert-XXXXXX<suffix>" in `dir`; false with `error` set when it cannot.
    bool create(const QString &dir, const QString &suffix, QString *error);
    const QString &tempPath() const { return m_temp; }

    bool write(const std::uint8_t *data, std::size_t size);
    //! As lseek(); -1 on failure.
    std::int64_t seek(std::int64_t offset, int whence);
    std::int64_t size() const;

    enum class Commit { Done, Exists, Failed };
    //! Closes and renames to `target` without replacing anything there.
    Commit commit(const QString &target, QString *error);

  private:
    void discard();
    int m_fd = -1;
    int m_slot = -1; // entry in the list the signal handler removes
    QString m_temp;
};

//! Whether anything has this name: a file, folder, or a symlink even when it points nowhere.
bool nameTaken(const QString &path);

//! From now on SIGINT, SIGTERM and SIGHUP remove the temporary files still being written
//! before the program ends as the signal would end it (for the command line).
void removeTemporaryFilesOnSignals();

} // namespace video
