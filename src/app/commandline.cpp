#include "commandline.h"

#include "core/consoleout.h"
#include "endrequest.h"
#include "video/convert.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace
{

const char kUsage[] =
    "Aufruf: camviewer [--convert DATEI... | --autodl [OPTIONEN] | --activity ORDNER]\n"
    "        camviewer --timelapse ORDNER [OPTIONEN]\n"
    "\n"
    "Ohne Optionen öffnet sich das Programmfenster.\n"
    "\n"
    "  --convert DATEI...  Kameravideos (.264) ohne Fenster in .mp4 daneben umwandeln,\n"
    "                      eine Zeile je Datei; Rückgabewert 0, wenn jede Datei ganz\n"
    "                      umgewandelt wurde, sonst 1\n"
    "  --autodl            der automatische Download ohne Fenster:\n"
    "    [--camera ADRESSE] [--all-cameras] [--catch-up] [--settings DATEI]\n"
    "                      Rückgabewert 0, wenn alles Eingereihte gespeichert wurde,\n"
    "                      1 bei einer fehlgeschlagenen Datei, 2 wenn eine Kamera nicht\n"
    "                      erreichbar war, 4 wenn sie die Anmeldung ablehnte\n"
    "  --activity ORDNER [--settings DATEI]\n"
    "                      Veränderung und Ereignis jedes Bildes und Videos eines\n"
    "                      Tagesordners, ohne Fenster; Rückgabewert 1, wenn der Ordner\n"
    "                      nicht lesbar ist\n"
    "  --timelapse ORDNER [--fps N] [--events-only] [--out DATEI] [--settings DATEI]\n"
    "                      die Bilder des Tagesordners als H.264-Film (.mp4) daneben\n"
    "                      (oder DATEI), N Bilder je Sekunde (10); Rückgabewert 0,\n"
    "                      wenn er geschrieben wurde, sonst 1\n"
    "  --version           zeigt die Version des Programms\n"
    "  --help              zeigt diesen Text\n"
    "\n"
    "Falsche Argumente enden mit dem Rückgabewert 3.\n";

// The options QApplication takes itself; the first group takes a value.
constexpr const char *kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "name",          "title",  "visual",
    "dialogs",
};
constexpr const char *kQtFlagOptions[] = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger",
};

// The option's name without its dashes and any "=value"; empty when arg is no option.
std::string optionName(const char *arg)
{
    if (arg[0] != '-' || arg[1] == '\0')
        return {};
    std::string name(arg + (arg[1] == '-' ? 2 : 1));
    if (const auto eq = name.find('='); eq != std::string::npos)
        name.resize(eq);
    return name;
}

// 0 for no Qt option, else how many arguments it takes up (with its value).
int qtOptionLength(const char *arg)
{
    const std::string name = optionName(arg);
    for (const char *o : kQtFlagOptions)
        if (name == o)
            return 1;
    for (const char *o : kQtValueOptions)
        if (name == o)
            return std::strchr(arg, '=') ? 1 : 2;
    return 0;
}

int convertFiles(const QStringList &files)
{
    if (files.isEmpty()) {
        QTextStream(consoleout::standardError())
            << QStringLiteral("camviewer: --convert braucht mindestens eine Datei\n")
            << QString::fromUtf8(kUsage);
        return 3;
    }
    // Ctrl-C, a closed terminal or a stop cancel the run as the window's "Abbrechen" does: the
    // files under way end as failed and leave nothing behind, no further one starts.
    std::atomic<bool> cancel{false};
    onEndRequest(QCoreApplication::instance(), [&cancel] { cancel = true; });
    bool all = true;
    std::thread run([&] {
        QTextStream out(consoleout::standardOutput());
        // Several at once; the lines still come in the order of the arguments.
        video::convertEach(files, video::conversionWorkers(files.size()), &cancel,
                           [&](qsizetype i, const QString &target, const video::ConvertResult &r) {
                               all = all && r.status == video::ConvertStatus::Converted;
                               out << video::describe(files[i], target, r) << Qt::endl;
                           });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec(); // the end requests arrive here
    run.join();
    if (cancel) {
        QTextStream(consoleout::standardError()) << "camviewer: --convert abgebrochen\n";
        return 1;
    }
    return all ? 0 : 1;
}

} // namespace

std::optional<int> runCommandLine(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
    const bool convert = !std::strcmp(argv[1], "--convert");
    if (!help && !convert) {
        // A mistyped option must not open the window (nor abort where no display is).
        for (int i = 1; i < argc; ++i) {
            if (const int qt = qtOptionLength(argv[i])) {
                i += qt - 1;
                continue;
            }
            if (!std::strcmp(argv[i], "--version")) {
                QTextStream(consoleout::standardOutput()) << "camviewer " CAMVIEWER_VERSION "\n";
                return 0;
            }
            if (argv[i][0] == '-') {
                QTextStream(consoleout::standardError())
                    << QStringLiteral("camviewer: unbekannte Option: %1\n")
                           .arg(QString::fromLocal8Bit(argv[i]))
                    << QString::fromUtf8(kUsage);
                return 3;
            }
        }
        return std::nullopt;
    }
    // No GUI application: these run where there is no display.
    QCoreApplication app(argc, argv);
    if (help) {
        QTextStream(stdout) << QString::fromUtf8(kUsage);
        return 0;
    }
    return convertFiles(QCoreApplication::arguments().mid(2));
}
