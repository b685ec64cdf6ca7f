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

const char kUsage[] = "Usage: camviewer [--convert FILE... | --autodl [OPTIONS] | --activity DIR]\n"
                      "       camviewer --timelapse DIR [OPTIONS]\n"
                      "\n"
                      "Without options the program window opens.\n"
                      "\n"
                      "  --convert FILE...  convert camera videos (.264) to .mp4 beside them,\n"
                      "                     without a window; one line per file; exit code 0\n"
                      "                     when every file was converted whole, 1 otherwise\n"
                      "  --autodl           the unattended download, without a window:\n"
                      "    [--camera ADDRESS] [--all-cameras] [--catch-up] [--settings FILE]\n"
                      "                     exit code 0 when everything queued was stored,\n"
                      "                     1 when a file failed, 2 when a camera could not\n"
                      "                     be reached or refused the login, 3 on bad\n"
                      "                     arguments or settings\n"
                      "  --activity DIR [--settings FILE]\n"
                      "                     the change score and event of every picture and\n"
                      "                     video of a day folder, without a window; exit\n"
                      "                     code 1 when the folder cannot be read\n"
                      "  --timelapse DIR [--fps N] [--events-only] [--out FILE]\n"
                      "                     the day folder's pictures as an H.264 .mp4\n"
                      "                     beside it (or FILE), N pictures a second (10);\n"
                      "                     exit code 0 when written, 1 when not, 3 on bad\n"
                      "                     arguments\n"
                      "  --version          show the program's version\n"
                      "  --help             show this text\n";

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
        QTextStream(consoleout::standardError()) << "camviewer: --convert needs at least one file\n"
                                                 << kUsage;
        return 1;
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
                    << kUsage;
                return 3;
            }
        }
        return std::nullopt;
    }
    // No GUI application: these run where there is no display.
    QCoreApplication app(argc, argv);
    if (help) {
        QTextStream(consoleout::standardOutput()) << kUsage;
        return 0;
    }
    return convertFiles(QCoreApplication::arguments().mid(2));
}
