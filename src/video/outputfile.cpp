/*
 * Puts a finished file under its name in two stages, turning the platform layer's int codes (0 for
 * success) into German messages or plain results. create() has to succeed first, then write() and
 * seek() fill the file, and commit() ends it by syncing and publishing. The target is remembered
 * only for the message when publishing fails.
 */
#include "outputfile.h"

#include "mappedfile.h"

#include <QDir>
#include <QFileInfo>

namespace video
{

namespace
{

QString systemError(int code)
{
    return QString::fromLocal8Bit(platform::PendingFile::errorText(code));
}

} // namespace

bool nameTaken(const QString &path)
{
    return platform::nameTaken(platformPath(path));
}

bool OutputFile::create(const QString &target, QString *error)
{
    const QFileInfo info(target);
    m_target = target;
    // A relative target is resolved here: "film.mp4" gives the current folder, and the name goes
    // separately.
    const QString dir = info.absolutePath();
    if (const int e = m_file.open(platformPath(dir), platformPath(info.fileName()))) {
        *error = QStringLiteral("kann in %1 keine Datei anlegen (%2)")
                     .arg(QDir::toNativeSeparators(dir), systemError(e));
        return false;
    }
    return true;
}

bool OutputFile::write(const std::uint8_t *data, std::size_t size)
{
    // The code is dropped, so callers learn only that writing failed.
    return m_file.write(reinterpret_cast<const char *>(data), size) == 0;
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence)
{
    return m_file.seek(offset, whence);
}

std::int64_t OutputFile::size() const
{
    return m_file.size();
}

OutputFile::Commit OutputFile::commit(QString *error)
{
    // The bytes reach the disk before the name does: after a power loss the .mp4 is whole or
    // not there, never short under its final name.
    if (const int e = m_file.syncData()) {
        *error = QStringLiteral("Fehler beim Schreiben (%1)").arg(systemError(e));
        return Commit::Failed;
    }
    const int e = m_file.publish(platform::PendingFile::Existing::Keep);
    // Not treated as an error: the caller gets Exists and error stays unset.
    if (e == platform::PendingFile::kNameTaken)
        return Commit::Exists;
    if (e) {
        *error = QStringLiteral("kann die fertige Datei nicht %1 nennen (%2)")
                     .arg(QDir::toNativeSeparators(m_target), systemError(e));
        return Commit::Failed;
    }
    return Commit::Done;
}

} // namespace video
