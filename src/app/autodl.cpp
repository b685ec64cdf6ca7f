#include "autodl.h"

#include "appenv.h"
#include "camera/autorunner.h"
#include "camera/webcopy.h"
#include "core/MyTools.h"
#include "core/cameralist.h"
#include "core/consoleout.h"
#include "core/runlog.h"
#include "core/settings.h"
#include "core/settingsfile.h"
#include "core/singleinstance.h"
#include "endrequest.h"
#include "media/activity.h"
#include "notify.h"
#include "platform/console.h"
#include "video/convert.h"

#include "core/translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QThreadPool>

#include <cstring>

namespace autodl
{

namespace
{

constexpr int kBadSetup = 3;

int refuse(const QString &why)
{
    QTextStream(consoleout::standardError()) << why << Qt::endl;
    return kBadSetup;
}

// What the settings file holds of its own, beside the defaults reading gives for the rest.
struct Stored {
    bool anyKey = false;  // a key of the program's table
    bool address = false; // a camera address under "URL"
};

Stored storedInFile(const QString &path)
{
    IniFile file;
    if (file.load(path) != IniFile::LoadResult::Loaded)
        return {};
    Stored stored;
    for (const settings::Key &k : settings::writeOrder())
        if (file.value(QString::fromLatin1(k.section), QString::fromLatin1(k.name)))
            stored.anyKey = true;
    const settings::Key &url = settings::key(settings::Id::Url);
    const std::optional<QString> address =
        file.value(QString::fromLatin1(url.section), QString::fromLatin1(url.name));
    stored.address = address && !address->trimmed().isEmpty();
    return stored;
}

// The camera list's rows with clear passwords; empty when there is none.
CameraRows cameraRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<CameraRows> rows = cameralist::decodeFile(file.readAll());
    return rows ? cameralist::fromStored(*rows) : CameraRows{};
}

} // namespace

bool requested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--autodl") == 0)
            return true;
    return false;
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("camviewer"));
    // Qt's own texts (a network error's "Verbindung beendet") as in the window's run log.
    installQtGermanTranslations();
    QCommandLineParser parser;
    const QCommandLineOption autodl(QStringLiteral("autodl"));
    const QCommandLineOption camera(QStringLiteral("camera"), QString(), QStringLiteral("ADDRESS"));
    const QCommandLineOption allCameras(QStringLiteral("all-cameras"));
    const QCommandLineOption catchUp(QStringLiteral("catch-up"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"), QString(),
                                          QStringLiteral("FILE"));
    parser.addOptions({autodl, camera, allCameras, catchUp, settingsFile});
    if (!parser.parse(app.arguments()))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("Unbekanntes Argument: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(camera) && parser.isSet(allCameras))
        return refuse(QStringLiteral("--camera und --all-cameras schließen sich aus."));

    AppEnv env = AppEnv::forExecutable(QCoreApplication::applicationFilePath());
    if (parser.isSet(settingsFile)) {
        const QFileInfo file(parser.value(settingsFile));
        env.settingsPath = file.absoluteFilePath();
        env.cameraListPath = file.absoluteDir().filePath(QStringLiteral("UrlData.dat"));
        env.settingsBesideProgram.clear();
        env.cameraListBesideProgram.clear();
    }
    // The file beside a read-only program starts the user's own, which takes the stored day.
    QString unsaved = settings::prepareUserCopy(env.settingsPath, env.settingsToRead());
    // Without a settings file the address would be the factory default, never meant here.
    if (!QFileInfo::exists(env.settingsPath)) {
        if (!unsaved.isEmpty())
            QTextStream(consoleout::standardError()) << unsaved << Qt::endl;
        return refuse(QStringLiteral("Keine Einstellungen: %1")
                          .arg(QDir::toNativeSeparators(env.settingsPath)));
    }

    // The same lock as the window: never two programs on one settings file.
    SingleInstance instance(env.settingsPath);
    if (instance.start() == SingleInstance::Role::Second)
        return refuse(QStringLiteral("Das Programm läuft bereits mit %1.")
                          .arg(QDir::toNativeSeparators(env.settingsPath)));

    using settings::Id;
    const settings::ReadResult read = settings::readFile(env.settingsPath, env.defaultFolder());
    if (read.unreadable)
        return refuse(QStringLiteral("Die Einstellungen sind nicht lesbar: %1")
                          .arg(QDir::toNativeSeparators(env.settingsPath)));
    // Nor for a file that holds no address, or nothing the program reads at all (one that reads
    // as another encoding, say): reading gives the defaults, the factory default address
    // among them, and a run against a camera nobody set up would go unnoticed.
    const Stored stored = storedInFile(env.settingsPath);
    const QString shownPath = QDir::toNativeSeparators(env.settingsPath);
    if (!stored.anyKey)
        return refuse(QStringLiteral("Die Einstellungen %1 enthalten keinen lesbaren Eintrag, "
                                     "also auch keine Kamera-Adresse. Bitte die Kamera im "
                                     "Fenster eintragen.")
                          .arg(shownPath));
    const auto value = [&read](Id id) { return read.values[int(id)]; };
    runplan::Setup setup = runplan::setupFromSettings(read.values, env.exeDir);
    if (setup.saveDir.isEmpty())
        return refuse(QStringLiteral("Kein Speicherverzeichnis angegeben."));
    setup.runLogPath = env.runLogPath.isEmpty() ? defaultRunLogPath() : env.runLogPath;
    setup.plan.catchUp = parser.isSet(catchUp) || setup.plan.catchUp;

    const CameraRows rows = cameraRows(env.cameraListToRead());
    const QString url = value(Id::Url).toString();
    runplan::Camera fields{url, value(Id::UserName).toString(), value(Id::Version).toString(), {}};
    if (parser.isSet(camera)) {
        fields = {parser.value(camera), fields.user, fields.password, {}};
        for (qsizetype r = 1; r < rows.size(); ++r)
            if (rows[r].value(cameralist::kAddressColumn) == fields.address)
                fields = {fields.address,
                          rows[r].value(cameralist::kUserColumn),
                          rows[r].value(cameralist::kPasswordColumn),
                          {}};
    }
    const bool overAllCameras =
        parser.isSet(allCameras) || (!parser.isSet(camera) && value(Id::AllCameras).toBool());
    if (!overAllCameras && !parser.isSet(camera) && !stored.address)
        return refuse(QStringLiteral("In den Einstellungen %1 ist keine Kamera-Adresse (URL) "
                                     "gespeichert. Bitte die Kamera im Fenster eintragen oder "
                                     "--camera ADRESSE angeben.")
                          .arg(shownPath));
    if (overAllCameras) {
        setup.plan.cameras = runplan::listedCameras(rows);
        if (setup.plan.cameras.isEmpty())
            return refuse(QStringLiteral("Die Kameraliste ist leer: %1")
                              .arg(QDir::toNativeSeparators(env.cameraListPath)));
        runplan::applyCameraDays(setup.plan, settings::readCameraDays(env.settingsPath));
    } else {
        setup.plan.cameras.push_back(fields);
    }
    if (setup.plan.cameras.first().address.trimmed().isEmpty())
        return refuse(QStringLiteral("Keine Kamera-Adresse angegeben."));

    QNetworkAccessManager network;
    AutoRunner runner(
        setup, [] { return QDateTime::currentDateTime(); }, &network);
    QTextStream out(consoleout::standardOutput());
    QObject::connect(&runner, &AutoRunner::line, &app,
                     [&out](const QString &text) { out << text << Qt::endl; });
    // Someone at a terminal sees that the run works: a line per folder and per file.
    if (platform::errorOutputIsTerminal()) {
        CrawlChain *chain = runner.chain();
        QObject::connect(chain, &CrawlChain::walkProgress, &app, [chain](int folder, int folders) {
            QTextStream(consoleout::standardError())
                << QStringLiteral("%1: Suche in Ordner %2 von %3")
                       .arg(displayDay(chain->walkedDay()))
                       .arg(folder)
                       .arg(folders)
                << Qt::endl;
        });
        QObject::connect(runner.download(), &WebCopy::fileStarted, &app,
                         [chain](int idx, int count, const QString &name) {
                             QTextStream(consoleout::standardError())
                                 << QStringLiteral("%1: Datei %2 von %3: %4")
                                        .arg(displayDay(chain->walkedDay()))
                                        .arg(idx + 1)
                                        .arg(count)
                                        .arg(QFileInfo(name).fileName())
                                 << Qt::endl;
                         });
    }
    int code = 0;
    // A settings file that cannot take the stored day is told once, on the error output and in
    // the run log: the next run fetches the day again, and nobody watches this one.
    bool toldUnsaved = false;
    const auto tellUnsaved = [&](const QString &why) {
        if (toldUnsaved)
            return;
        toldUnsaved = true;
        const QString text =
            why + QStringLiteral(" Der geladene Tag wird nicht gespeichert; der nächste Lauf lädt "
                                 "ihn noch einmal.");
        QTextStream(consoleout::standardError()) << text << Qt::endl;
        appendRunLog(setup.runLogPath,
                     QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t') + text);
    };
    if (!unsaved.isEmpty())
        tellUnsaved(unsaved);
    const QString unwritable =
        QStringLiteral("Die Einstellungen %1 konnten nicht geschrieben werden.").arg(shownPath);
    // Only the stored day changes, after each completed day, so that a run cut short resumes
    // where it stopped; everything else stays as it was read.
    QObject::connect(&runner, &AutoRunner::lastDayAdvanced, &app, [&](const QString &day) {
        if (!settings::writeKey(env.settingsPath, settings::Id::LastAutoDay, day))
            tellUnsaved(unwritable);
    });
    QObject::connect(&runner, &AutoRunner::cameraDayAdvanced, &app,
                     [&](const QString &folder, const QString &day) {
                         if (!settings::writeCameraDay(env.settingsPath, folder, day))
                             tellUnsaved(unwritable);
                     });
    // The day folders that got files, whose events the notification names.
    QStringList dayFolders;
    QObject::connect(&runner, &AutoRunner::filesStored, &app,
                     [&](const QString &folder) { dayFolders << folder; });
    QObject::connect(&runner, &AutoRunner::finished, &app, [&](const AutoRunSummary &summary) {
        code = AutoRunner::exitCode(summary);
        if (summary.lastDay != setup.plan.lastDay &&
            !settings::writeKey(env.settingsPath, settings::Id::LastAutoDay, summary.lastDay))
            tellUnsaved(unwritable);
        if (summary.stopped)
            QTextStream(consoleout::standardError())
                << QStringLiteral("Der Lauf wurde von außen beendet; der Tag "
                                  "wird beim nächsten Lauf wieder geladen.")
                << Qt::endl;
        if (runner.chain()->stalledOut())
            QTextStream(consoleout::standardError())
                << QStringLiteral("Der Lauf wurde beendet: seit %1 Minuten keine Antwort.")
                       .arg(CrawlChain::kStallMs / 60000)
                << Qt::endl;
        // The program ends once the desktop has the notification (or no bus is there).
        const RunTotals &t = summary.totals;
        desktopnotify::Note note =
            desktopnotify::runNote(t.stored, t.queued, t.failed, t.firstFailure);
        desktopnotify::addPlace(note, t.days, t.cameras, setup.saveDir);
        // As the window does: the video module loaded on this thread, the shared pool.
        video::available();
        desktopnotify::addEvents(
            note,
            activity::eventStarts(
                dayFolders, env.cacheDir.isEmpty() ? activity::defaultCacheDir() : env.cacheDir,
                value(Id::Sensitivity).toInt(), QThreadPool::globalInstance()));
        desktopnotify::send(note, &app, [&app] { app.quit(); });
    });
    // A service stop or a logout (SIGTERM, SIGINT, SIGHUP; on Windows the console's Ctrl+C, its
    // closing, a logoff or a shutdown) ends the run as one cut short: the files under way are
    // dropped, the day is reported and logged, and the lock goes. A second request ends the
    // program at once.
    onEndRequest(&runner, [&runner] { runner.stop(); });
    runner.start();
    app.exec();
    return code;
}

} // namespace autodl
