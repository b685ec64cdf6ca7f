#include "commandline.h"

#include "video/convert.h"
#include "video/outputfile.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstring>

namespace
{

const char kUsage[] = "Usage: camviewer [--convert FILE... | --autodl [OPTIONS] | --activity DIR]\n"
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
                      "  --help             show this text\n";

int convertFiles(const QStringList &files)
{
    QTextStream out(stdout);
    if (files.isEmpty()) {
        QTextStream(stderr) << "camviewer: --convert needs at least one file\n" << kUsage;
        return 1;
    }
    // Ctrl-C, a closed terminal or a stop leave no half-written file behind.
    video::removeTemporaryFilesOnSignals();
    bool all = true;
    for (const QString &file : files) {
        const QString target = video::mp4PathFor(file);
        const video::ConvertResult r = video::convertToMp4(file, target);
        all = all && r.status == video::ConvertStatus::Converted;
        out << video::describe(file, target, r) << Qt::endl;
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
    if (!help && !convert)
        return std::nullopt;
    // No GUI application: these run where there is no display.
    QCoreApplication app(argc, argv);
    if (help) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    return convertFiles(QCoreApplication::arguments().mid(2));
}
