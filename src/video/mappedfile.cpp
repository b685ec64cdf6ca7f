#include "mappedfile.h"

#include <QDir>

namespace video
{

std::string platformPath(const QString &path)
{
    // Qt's own encoding of file names is UTF-8 on Linux; Windows' functions take UTF-8 here.
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

QString MappedFile::error() const
{
    if (m_file.ok())
        return {};
    if (m_file.notRegular())
        return QStringLiteral("keine gewöhnliche Datei");
    return QStringLiteral("kann nicht geöffnet werden (%1)")
        .arg(QString::fromLocal8Bit(platform::MappedFile::errorText(m_file.error())));
}

} // namespace video
