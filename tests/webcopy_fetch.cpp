// Fetches a list of camera URLs into DIR/<day>/<name> with WebCopy, skipping the files that
// are there already, as a run of the program does. The kill test stops it at random points.
//
//   webcopy_fetch LIST DIR CONNECTIONS USER PASSWORD
#include "camera/webcopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    QFile list(args[1]);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    WebCopy copy;
    copy.setConnections(args[3].toInt());
    copy.ProxyUserID = args[4];
    copy.ProxyPassword = args[5];
    bool first = true;
    while (!list.atEnd()) {
        const QString url = QString::fromUtf8(list.readLine()).trimmed();
        if (url.isEmpty())
            continue;
        if (first)
            copy.setCameraUrl(QUrl(url).adjusted(QUrl::RemovePath).toString());
        first = false;
        const QStringList parts = url.split(QLatin1Char('/'));
        const QString dir = args[2] + QLatin1Char('/') + parts.value(parts.size() - 3);
        if (QFileInfo::exists(dir + QLatin1Char('/') + parts.last()))
            continue;
        WebCopyItem &item = copy.Items.Add();
        item.URL = url;
        item.TargetDir = dir;
    }
    int failed = 0;
    QObject::connect(&copy, &WebCopy::itemFinished, [&](int, bool ok) { failed += !ok; });
    QObject::connect(&copy, &WebCopy::runFinished, &app, [&] { app.exit(failed ? 1 : 0); });
    copy.ThreadExecute();
    return QCoreApplication::exec();
}
