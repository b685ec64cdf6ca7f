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

} // namespace

AppEnv AppEnv::forExecutable(const QString &exePath)
{
    AppEnv env;
    const QFileInfo exe(exePath);
    env.exeDir = withTrailingSeparator(exe.absolutePath(), QLatin1Char('/'));
    QString home = env.exeDir;
    if (!folderIsWritable(home)) {
        home = withTrailingSeparator(
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), QLatin1Char('/'));
        QDir().mkpath(home);
    }
    env.settingsPath = home + exe.completeBaseName() + QStringLiteral(".ini");
    env.cameraListPath = home + QStringLiteral("UrlData.dat");
    env.dataDir = home;
    return env;
}
