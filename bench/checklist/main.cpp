// Fills the selection list with a full day of lines, page by page as the crawl appends them,
// then scrolls through it and ticks and unticks all, and prints the longest stretch the
// window was blocked in each phase (including the repaint that follows). The peer is the
// same list as Qt draws it when each line is measured on its own (--measure-each).
//
//   bench_checklist [--lines N] [--page N] [--measure-each]
#include "widgets/checklist.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextStream>

namespace
{

// Runs step, then lets the window repaint; the milliseconds both took.
template <typename F> double blocked(CheckList &list, F step)
{
    QElapsedTimer t;
    t.start();
    step();
    list.viewport()->repaint();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("lines"),
                                   QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("lines per page"),
                                  QStringLiteral("N"), QStringLiteral("417"));
    const QCommandLineOption measureEach(QStringLiteral("measure-each"),
                                         QStringLiteral("lines of their own sizes"));
    parser.addOptions({lines, page, measureEach});
    parser.process(app);
    const int n = parser.value(lines).toInt();
    const int perPage = qMax(1, parser.value(page).toInt());

    CheckList list;
    list.setUniformItemSizes(!parser.isSet(measureEach));
    list.resize(420, 600);
    list.show();
    QCoreApplication::processEvents();

    double fill = 0, fillTotal = 0;
    for (int first = 0; first < n; first += perPage) {
        const double ms = blocked(list, [&] {
            for (int i = first; i < qMin(n, first + perPage); ++i)
                list.Add(QStringLiteral("/sd/20261217/images%1/A2612171%2.jpg")
                             .arg(i / 400, 3, 10, QLatin1Char('0'))
                             .arg(i, 6, 10, QLatin1Char('0')),
                         true);
        });
        fill = qMax(fill, ms);
        fillTotal += ms;
    }
    double scroll = 0;
    QScrollBar *bar = list.verticalScrollBar();
    for (int step = 0; step <= 50; ++step)
        scroll = qMax(scroll, blocked(list, [&] { bar->setValue(bar->maximum() * step / 50); }));
    scroll = qMax(scroll, blocked(list, [&] { list.scrollToTop(); }));
    double tickAll = 0;
    for (bool ticked : {false, true})
        tickAll = qMax(tickAll, blocked(list, [&] {
                           for (int i = 0; i < list.count(); ++i)
                               list.setChecked(i, ticked);
                       }));

    QTextStream(stdout) << QStringLiteral("%1 lines, pages of %2, %3\n"
                                          "fill: longest page %4 ms, all pages %5 ms\n"
                                          "scroll: longest step %6 ms\n"
                                          "tick or untick all: %7 ms\n")
                               .arg(list.count())
                               .arg(perPage)
                               .arg(parser.isSet(measureEach) ? "each line measured"
                                                              : "one size for all lines")
                               .arg(fill, 0, 'f', 1)
                               .arg(fillTotal, 0, 'f', 1)
                               .arg(scroll, 0, 'f', 1)
                               .arg(tickAll, 0, 'f', 1);
    return 0;
}
