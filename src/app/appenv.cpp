#include "appenv.h"

#include "core/MyTools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

bool folderIsWritable(const QString &dir)
{
    QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}

// The user's file while it exists; a readable one beside the program until then.
QString fileToRead(const QString &own, const QString &beside)
{
    if (beside.isEmpty() || QFileInfo::exists(own))
        return own;
    const QFileInfo info(beside);
    return info.isFile() && info.isReadable() ? beside : own;
}

} // namespace

AppEnv AppEnv::forExecutable(const QString &exePath)
{
    AppEnv env;
    const QFileInfo exe(exePath);
    env.exeDir = withTrailingSeparator(exe.absolutePath(), QLatin1Char('/'));
    const QString iniName = exe.completeBaseName() + QStringLiteral(".ini");
    const QString listName = QStringLiteral("UrlData.dat");
    QString home = env.exeDir;
    env.folderDefault = env.exeDir;
    if (!folderIsWritable(home)) {
        home = withTrailingSeparator(
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), QLatin1Char('/'));
        QDir().mkpath(home);
        env.settingsBesideProgram = env.exeDir + iniName;
        env.cameraListBesideProgram = env.exeDir + listName;
        QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (pictures.isEmpty())
            pictures = QDir::homePath();
        env.folderDefault =
            withTrailingSeparator(pictures, QLatin1Char('/')) + QStringLiteral("CamViewer/");
    }
    env.settingsPath = home + iniName;
    env.cameraListPath = home + listName;
    env.dataDir = home;
    return env;
}

QString AppEnv::settingsToRead() const
{
    return fileToRead(settingsPath, settingsBesideProgram);
}

QString AppEnv::cameraListToRead() const
{
    return fileToRead(cameraListPath, cameraListBesideProgram);
}
