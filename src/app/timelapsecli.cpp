#include "timelapsecli.h"

#include "appenv.h"
#include "core/settings.h"
#include "endrequest.h"
#include "media/activity.h"
#include "media/timelapseplan.h"
#include "video/timelapse.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>
#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <thread>

namespace timelapsecli
{

namespace
{

const char kUsage[] = "Aufruf: camviewer --timelapse ORDNER [--fps N] [--events-only] "
                      "[--out DATEI] [--settings DATEI]";

} // namespace

bool requested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--timelapse") == 0)
            return true;
    return false;
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("camviewer"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    timelapse::DayRequest request;
    QString target;
    QString settingsPath;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--timelapse") && hasValue) {
            request.dir = args[++i];
        } else if (a == QLatin1String("--fps") && hasValue) {
            bool ok = false;
            request.fps = args[++i].toInt(&ok);
            if (!ok || request.fps < timelapse::kMinFps || request.fps > timelapse::kMaxFps) {
                err << QStringLiteral("--fps braucht eine Zahl von %1 bis %2")
                           .arg(timelapse::kMinFps)
                           .arg(timelapse::kMaxFps)
                    << Qt::endl;
                return 3;
            }
        } else if (a == QLatin1String("--events-only")) {
            request.selection.eventsOnly = true;
        } else if (a == QLatin1String("--out") && hasValue) {
            target = args[++i];
        } else if (a == QLatin1String("--settings") && hasValue) {
            settingsPath = args[++i];
        } else {
            err << QStringLiteral("camviewer: unbekannte oder unvollständige Option: %1").arg(a)
                << '\n'
                << kUsage << Qt::endl;
            return 3;
        }
    }
    if (request.dir.isEmpty()) {
        err << kUsage << Qt::endl;
        return 3;
    }
    QString why;
    if (!timelapse::available(&why)) {
        err << QStringLiteral("Kein Film: %1").arg(why) << Qt::endl;
        return 1;
    }
    if (target.isEmpty())
        target = timelapse::defaultTarget(request.dir, request.selection.eventsOnly);
    if (request.selection.eventsOnly) {
        // The sensitivity the window uses, from the same settings file, and its cache.
        const AppEnv env = AppEnv::forExecutable(QCoreApplication::applicationFilePath());
        const QString iniPath = settingsPath.isEmpty() ? env.settingsPath : settingsPath;
        const settings::ReadResult stored = settings::readFile(iniPath, env.exeDir);
        request.sensitivity = stored.values[int(settings::Id::Sensitivity)].toInt();
        request.cacheDir = activity::defaultCacheDir();
    }
    // Ctrl-C, a closed terminal or a stop cancel the film: nothing half-written is left.
    std::atomic<bool> cancel{false};
    onEndRequest(QCoreApplication::instance(), [&cancel] { cancel = true; });
    QThreadPool pool;
    bool readable = false;
    const timelapse::Plan plan = timelapse::planDay(request, &pool, &readable);
    if (!readable) {
        err << QStringLiteral("Ordner nicht lesbar: %1").arg(QDir::toNativeSeparators(request.dir))
            << Qt::endl;
        return 1;
    }
    for (const QString &note : plan.notes)
        err << note << '\n';
    if (plan.frames.isEmpty()) {
        err << (request.selection.eventsOnly
                    ? QStringLiteral("Keine Ereignisse mit lesbaren Bildern")
                    : QStringLiteral("Keine lesbaren Bilder"))
            << Qt::endl;
        return 1;
    }
    const timelapse::Look look{request.fps, false};
    timelapse::Result r;
    std::thread run([&] {
        r = timelapse::writeFilm(plan, look, target, &cancel);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec(); // the end requests arrive here
    run.join();
    for (const QString &note : r.notes)
        err << note << '\n';
    const QString shown = QDir::toNativeSeparators(target);
    switch (r.status) {
    case timelapse::Result::Status::Written:
        out << QStringLiteral("Film: %1 (%2 Bilder, %3 x %4, %5 Bilder/s)")
                   .arg(shown)
                   .arg(r.frames)
                   .arg(plan.size.width())
                   .arg(plan.size.height())
                   .arg(request.fps)
            << Qt::endl;
        return 0;
    case timelapse::Result::Status::Exists:
        err << QStringLiteral("Nicht geschrieben, existiert schon: %1").arg(shown) << Qt::endl;
        return 1;
    case timelapse::Result::Status::Cancelled:
    case timelapse::Result::Status::Failed:
        break;
    }
    err << QStringLiteral("Film fehlgeschlagen: %1: %2").arg(shown, r.reason) << Qt::endl;
    return 1;
}

} // namespace timelapsecli
