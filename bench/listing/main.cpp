// Listing parsers on one day listing and one folder page with many links (200,000 by default),
// laid out exactly as the camera writes them, beside `grep -o 'href="' | wc -l` on the same page.
// Also times what the window does with such a page: the page lines and the text boxes.
//
//   bench_listing [--links N] [--runs N]
#include "core/listing.h"
#include "listing.h" // the simulator's page layout

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{

QByteArray dayPage(int links)
{
    QList<camsim::ListingEntry> entries;
    entries.reserve(links);
    const QDate day(2026, 12, 17);
    for (int i = 0; i < links; ++i) {
        const QString name = QStringLiteral("%1%2")
                                 .arg(i % 2 ? QStringLiteral("record") : QStringLiteral("images"))
                                 .arg(i % 1000, 3, 10, QLatin1Char('0'));
        entries.push_back({name, true, QDateTime(day, QTime(i % 24, 3)), 0});
    }
    return camsim::renderListing(QStringLiteral("/sd/20261217/"), camsim::ListingKind::Day, entries,
                                 QDateTime(day, QTime(0, 0)));
}

QByteArray folderPage(int links)
{
    QList<camsim::ListingEntry> entries;
    entries.reserve(links);
    const QDate day(2026, 12, 17);
    for (int i = 0; i < links; ++i) {
        const QTime t(i % 24, (i / 24) % 60, (i / 1440) % 60);
        const QString name = QStringLiteral("P261217%1%2.jpg")
                                 .arg(t.toString(QStringLiteral("HHmmss")))
                                 .arg(i % 100, 2, 10, QLatin1Char('0'));
        entries.push_back({name, false, QDateTime(day, t), 180000});
    }
    return camsim::renderListing(QStringLiteral("/sd/20261217/images000/"),
                                 camsim::ListingKind::Folder, entries, QDateTime(day, QTime(0, 0)));
}

// The median of several runs, in milliseconds.
double median(int runs, const std::function<void()> &work)
{
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

double grepMs(const QString &file, int runs)
{
    return median(runs, [&] {
        QProcess sh;
        sh.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("grep -o 'href=\"' '%1' | wc -l").arg(file)});
        sh.waitForFinished(-1);
    });
}

void row(const char *what, double ms)
{
    std::printf("  %-44s %10.1f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"links", "links per page", "N", "200000"});
    parser.addOption({"runs", "runs per figure (median)", "N", "5"});
    parser.process(app);
    const int links = parser.value("links").toInt();
    const int runs = qMax(1, parser.value("runs").toInt());

    QTemporaryDir dir;
    const QByteArray dayBytes = dayPage(links);
    const QByteArray folderBytes = folderPage(links);
    const QString dayFile = dir.filePath("day.html");
    const QString folderFile = dir.filePath("folder.html");
    for (const auto &[name, bytes] : {std::pair{dayFile, dayBytes}, {folderFile, folderBytes}}) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    const QString day = QString::fromLatin1(dayBytes);
    const QString folder = QString::fromLatin1(folderBytes);

    qsizetype found = 0;
    listing::FolderFilter folderFilter;
    folderFilter.hourFrom = 0;
    folderFilter.hourTo = 23;
    listing::FileFilter fileFilter;
    fileFilter.timeVon = QStringLiteral("00:00");
    fileFilter.timeBis = QStringLiteral("23:59");
    fileFilter.step = 1;

    std::printf("day listing: %d links, %.1f MB\n", links, dayBytes.size() / 1e6);
    row("dayFolders (the day-listing parse)",
        median(runs, [&] { found = listing::dayFolders(day, folderFilter).size(); }));
    std::printf("  %-44s %10lld\n", "folders found", static_cast<long long>(found));
    row("memoLines of the whole page (page lines)",
        median(runs, [&] { found = listing::memoLines(day).size(); }));
    row("grep -o 'href=\"' | wc -l", grepMs(dayFile, runs));

    std::printf("folder page: %d links, %.1f MB\n", links, folderBytes.size() / 1e6);
    QStringList lines;
    row("folderPageLines (the folder-page cut)",
        median(runs, [&] { lines = listing::folderPageLines(folder); }));
    row("selectFiles (type, hour and step tests)",
        median(runs, [&] { found = listing::selectFiles(lines, fileFilter).files.size(); }));
    std::printf("  %-44s %10lld\n", "files found", static_cast<long long>(found));
    row("grep -o 'href=\"' | wc -l", grepMs(folderFile, runs));

    // What the window does besides parsing: the hidden page-lines box gets the lines.
    std::printf("window, once each:\n");
    QPlainTextEdit memo;
    row("page lines into a hidden text box",
        median(1, [&] { memo.setPlainText(lines.join(QLatin1Char('\n'))); }));
    QTextBrowser browser;
    row("folder page shown as HTML in a text browser",
        median(1, [&] { browser.setHtml(QString::fromLatin1(folderBytes)); }));
    return 0;
}
