#include "activitycli.h"

#include "appenv.h"
#include "core/consoleout.h"
#include "core/galleryfiles.h"
#include "core/settings.h"
#include "core/translations.h"
#include "media/activity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <QThreadPool>
#include <cstring>

namespace activitycli
{

namespace
{

QString clock(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool requested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--activity") == 0)
            return true;
    return false;
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("camviewer"));
    QTextStream out(consoleout::standardOutput());
    QTextStream err(consoleout::standardError());
    installQtGermanTranslations(); // Qt's own texts as in the window
    QCommandLineParser parser;
    const QCommandLineOption activity(QStringLiteral("activity"), QString(),
                                      QStringLiteral("ORDNER"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"), QString(),
                                          QStringLiteral("DATEI"));
    parser.addOptions({activity, settingsFile});
    const QString usage = QStringLiteral("Aufruf: camviewer --activity ORDNER [--settings DATEI]");
    // Wrong arguments end with 3, as in the other modes.
    if (!parser.parse(QCoreApplication::arguments())) {
        err << parser.errorText() << '\n' << usage << Qt::endl;
        return 3;
    }
    const QString dir = parser.value(activity);
    const QString settingsPath = parser.value(settingsFile);
    if (dir.isEmpty() || !parser.positionalArguments().isEmpty()) {
        if (!parser.positionalArguments().isEmpty())
            err << QStringLiteral("Unbekanntes Argument: %1")
                       .arg(parser.positionalArguments().first())
                << '\n';
        err << usage << Qt::endl;
        return 3;
    }
    // The sensitivity the window uses, from the same settings file.
    const AppEnv env = AppEnv::forExecutable(QCoreApplication::applicationFilePath());
    const QString iniPath = settingsPath.isEmpty() ? env.settingsPath : settingsPath;
    const settings::ReadResult stored = settings::readFile(iniPath, env.exeDir);
    const double threshold =
        activity::thresholdFor(stored.values[int(settings::Id::Sensitivity)].toInt());

    QThreadPool pool;
    QVector<activity::Item> items;
    const activity::DayStats stats =
        activity::scoreDay(dir, activity::defaultCacheDir(), items, &pool);
    if (!stats.readable) {
        err << QStringLiteral("Ordner nicht lesbar: %1").arg(QDir::toNativeSeparators(dir))
            << Qt::endl;
        return 1;
    }
    QVector<double> scores;
    for (const activity::Item &item : items)
        scores << item.score;
    const QVector<activity::Event> events = activity::findEvents(scores, threshold);
    QVector<int> eventOf(items.size(), -1);
    for (int e = 0; e < events.size(); ++e)
        for (int i = events[e].first; i <= events[e].last; ++i)
            eventOf[i] = e;
    // A picture without a score (it could not be decoded) has "-" there, and a note below.
    for (int i = 0; i < items.size(); ++i)
        out << items[i].name << '\t'
            << (items[i].score < 0 ? QStringLiteral("-") : QString::number(items[i].score, 'f', 3))
            << '\t' << (eventOf[i] < 0 ? QStringLiteral("-") : QString::number(eventOf[i] + 1))
            << '\n';
    out.flush();
    for (const QString &name :
         galleryfiles::unnamedFiles(dir, galleryfiles::GalleryFill::GalleryMask))
        err << QStringLiteral("Nicht bewertet, der Name ist kein UTF-8: %1").arg(name) << '\n';
    for (const activity::Item &item : items)
        if (item.unreadable)
            err << QStringLiteral("Nicht lesbar, ohne Wert: %1").arg(item.name) << '\n';
    for (int e = 0; e < events.size(); ++e)
        err << QStringLiteral("Ereignis %1: %2 bis %3, %4 Dateien")
                   .arg(e + 1)
                   .arg(clock(items[events[e].first].start), clock(items[events[e].last].end))
                   .arg(events[e].last - events[e].first + 1)
            << '\n';
    err << QStringLiteral("%1 Ereignisse in %2 Dateien").arg(events.size()).arg(items.size())
        << Qt::endl;
    return 0;
}

} // namespace activitycli
