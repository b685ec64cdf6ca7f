/*
 * Builds a small HTML page that forwards the browser to a URL and stores it in a folder closed to
 * other users. A caller first asks for the folder, then passes it to the writing function, which
 * clears out expired pages, writes the redirect into a new file and returns its path. No state is
 * held between calls; a shared file name prefix is what ties the writer to the cleanup. A page
 * stays on disk after the call that wrote it, until the caller or a later cleanup removes it.
 */
#include "liveview.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace liveview
{
namespace
{

// The cleanup filters by this prefix and the writer names its files with it, so a change here
// leaves pages with the old prefix behind.
const char kPrefix[] = "camviewer-live-";

} // namespace

QByteArray redirectPage(const QString &url)
{
    // Fully percent-encoded, the URL needs no further quoting in the script; the refresh gets
    // the URL escaped for an attribute.
    const QByteArray encoded = QUrl::toPercentEncoding(url);
    const QByteArray attribute = url.toHtmlEscaped().toUtf8();
    // A url part a"b&c stands as a%22b%26c in the script and as a&quot;b&amp;c in the refresh.
    // replace() drops this page from the history, so Back does not land on it and forward again.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"1; url=" +
           attribute +
           "\">\n"
           "<script>location.replace(decodeURIComponent(\"" +
           encoded +
           "\"));</script>\n"
           "<title>Kamera</title></head><body></body></html>\n";
}

QString privateFolder(const QString &runtimeDir, const QString &dataDir)
{
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir;
    if (dataDir.isEmpty())
        return {};
    // Qt's own fallback is a folder in the shared temporary folder; the data folder lies in
    // the user's home.
    const QString folder = QDir(dataDir).filePath(QStringLiteral("live"));
    constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The mode goes in with mkdir, so the new folder is not open to others even for a moment.
    if (!QDir().mkpath(dataDir) ||
        (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, kOwnerOnly)))
        return {};
    const QFileInfo info(folder);
    // isDir() follows links, so a link to a folder passes the test above and is turned down only
    // here.
    if (info.isSymLink() || !info.isDir())
        return {};
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A folder found with mode 0755, for example, is set to 0700; if that fails, none is offered.
    if ((info.permissions() & kOthers) && !QFile::setPermissions(folder, kOwnerOnly))
        return {};
    return folder;
}

QString privateFolder()
{
    // Qt checks the runtime folder's owner and mode and gives nothing for a wrong one.
    const QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                ? QString()
                                : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return privateFolder(runtime,
                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void removeStalePages(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // With 30 seconds of life, a page last written 31 seconds ago goes and one of 20 seconds
    // stays.
    const QDateTime stale = QDateTime::currentDateTime().addMSecs(-kPageLifetimeMs);
    for (const QFileInfo &old :
         dir.entryInfoList({QString::fromLatin1(kPrefix) + QStringLiteral("*.html")}, QDir::Files))
        if (old.lastModified() < stale)
            QFile::remove(old.absoluteFilePath());
}

QString writePrivatePage(const QString &folder, const QString &url, QString *error)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        if (error)
            *error =
                QStringLiteral("Ordner nicht gefunden: %1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    removeStalePages(folder);

    // QTemporaryFile creates the file exclusively with mode 0600 before anything is written.
    QTemporaryFile page(dir.filePath(QString::fromLatin1(kPrefix) + QStringLiteral("XXXXXX.html")));
    // With automatic removal the file would vanish when page goes out of scope, before the browser
    // has read it.
    page.setAutoRemove(false);
    const QByteArray bytes = redirectPage(url);
    // flush() pushes the buffered bytes out, so a full disk shows here and not after the path was
    // handed over.
    if (!page.open() || page.write(bytes) != bytes.size() || !page.flush()) {
        if (error)
            *error = page.errorString();
        page.remove();
        return {};
    }
    page.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return page.fileName();
}

} // namespace liveview
