// Start to a shown window: the time from starting the program until the X server maps its main
// window, ours beside a bare Qt window (this program started with --bare-window: an application
// object, a main window with a label, show). The runs alternate; min and median are printed.
//
//   xvfb-run -a bench_start [--runs N]
//
// Ours runs from a copy in a folder of its own with a settings file that points at 127.0.0.1
// and starts nothing by itself.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

int bareWindow(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.setCentralWidget(new QLabel(QStringLiteral("bare Qt window")));
    w.resize(1024, 700);
    w.show();
    return app.exec();
}

// Watches the root window for top-level windows being mapped.
class MapWatch
{
  public:
    MapWatch()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }
    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
            std::free(e);
    }
    // Seconds from `started` until a window that is not override-redirect (no tooltip or
    // menu) is mapped; -1 when none came within `timeoutMs`.
    double waitForMap(const QElapsedTimer &started, int timeoutMs)
    {
        while (started.elapsed() < timeoutMs) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_c);
            if (!e) {
                if (xcb_connection_has_error(m_c))
                    return -1;
                QThread::usleep(200);
                continue;
            }
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect;
            std::free(e);
            if (mapped)
                return double(started.nsecsElapsed()) / 1e9;
        }
        return -1;
    }

  private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

double timeToWindow(MapWatch &watch, const QString &program, const QStringList &args,
                    const QString &dir)
{
    watch.drain();
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    const double s = watch.waitForMap(t, 20000);
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    return s;
}

struct Figures {
    double min, median;
};
Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && !qstrcmp(argv[1], "--bare-window"))
        return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({{"runs", "runs of each", "N", "15"}});
    p.addHelpOption();
    p.process(app);
    const int runs = std::max(1, p.value("runs").toInt());
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "bench_start: needs an X server (xvfb-run -a bench_start)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("camviewer"));
    if (!QFile::copy(QStringLiteral(CAMVIEWER_EXE), exe)) {
        std::fprintf(stderr, "bench_start: cannot copy %s\n", CAMVIEWER_EXE);
        return 1;
    }
    QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray folder = QDir(dir.path()).absolutePath().toUtf8() + '/';
    ini.write("[IP_Cam]\nURL=127.0.0.1:9\nDirectory=" + folder + "\nShowDir=" + folder +
              "\nPCDir=" + folder + "\nAutoStart=0\n");
    ini.close();

    std::vector<double> ours, bare;
    // One of each first, not counted: the libraries come into the page cache.
    timeToWindow(watch, exe, {}, dir.path());
    timeToWindow(watch, QCoreApplication::applicationFilePath(), {"--bare-window"}, dir.path());
    for (int i = 0; i < runs; ++i) {
        const double a = timeToWindow(watch, exe, {}, dir.path());
        const double b = timeToWindow(watch, QCoreApplication::applicationFilePath(),
                                      {"--bare-window"}, dir.path());
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "bench_start: no window within 20 s\n");
            return 1;
        }
        ours.push_back(a);
        bare.push_back(b);
    }
    const Figures o = figures(ours), b = figures(bare);
    std::printf("start to a shown window, %d runs each (min / median)\n", runs);
    std::printf("  camviewer:       %6.3f / %6.3f s\n", o.min, o.median);
    std::printf("  bare Qt window:  %6.3f / %6.3f s\n", b.min, b.median);
    std::printf("  ratio:           %6.2f / %6.2f  (target <= 1.5)\n", o.min / b.min,
                o.median / b.median);
    return 0;
}
