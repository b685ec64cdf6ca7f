// Finding and loading the video module (module.h), as the sound module is found.
#include "video/module.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace video
{

namespace
{
#ifdef CAMVIEWER_VIDEO_MODULE
constexpr char kModuleName[] = CAMVIEWER_VIDEO_MODULE;
// The installed module folder relative to the program's (configured from the install folders).
constexpr char kInstalledFolder[] = CAMVIEWER_VIDEO_DIR;
#endif
} // namespace

QString videoModuleName()
{
#ifdef CAMVIEWER_VIDEO_MODULE
    return QString::fromUtf8(kModuleName);
#else
    return {};
#endif
}

QStringList videoModuleFolders(const QString &programFolder)
{
#ifdef CAMVIEWER_VIDEO_MODULE
    return {programFolder, QDir::cleanPath(programFolder + QLatin1Char('/') +
                                           QString::fromUtf8(kInstalledFolder))};
#else
    Q_UNUSED(programFolder);
    return {};
#endif
}

const VideoModule *loadVideoModule(const QStringList &folders, QString *error)
{
    const QString name = videoModuleName();
    if (name.isEmpty()) {
        *error = QStringLiteral("built without FFmpeg");
        return nullptr;
    }
    QString failed;
    for (const QString &folder : folders) {
        // Only by its full path: loaded code comes from the program's own folders, never from
        // wherever the system's library search would find a file of that name.
        const QString path = QDir(folder).absoluteFilePath(name);
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary module(path);
        if (!module.load()) {
            if (failed.isEmpty())
                failed = module.errorString();
            continue;
        }
        if (auto get = reinterpret_cast<VideoModuleEntry>(module.resolve(kVideoModuleEntry))) {
            if (const VideoModule *table = get())
                return table; // the module stays loaded until the program ends
        }
        if (failed.isEmpty())
            failed = QStringLiteral("%1 lacks %2").arg(path, QLatin1String(kVideoModuleEntry));
        module.unload();
    }
    *error =
        !failed.isEmpty()
            ? failed
            : QStringLiteral("%1 not found in %2").arg(name, folders.join(QStringLiteral(", ")));
    return nullptr;
}

} // namespace video
