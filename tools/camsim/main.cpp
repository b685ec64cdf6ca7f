// camsim: the camera simulator. Generates and/or serves an SD card on 127.0.0.1.

#include "generator.h"
#include "options.h"
#include "server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv)
{
    // Termination requests are taken by one thread with sigwait; every other thread (the
    // server's workers included) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    bool helpShown = false;
    const auto options = camsim::parseOptions(arguments, &error, &helpShown);
    if (!options) {
        std::fputs((error + QLatin1Char('\n')).toLocal8Bit().constData(),
                   helpShown ? stdout : stderr);
        return helpShown ? 0 : 2;
    }

    // A stop during generation ends the run at once; the day being written keeps its
    // "incomplete" marker and is made again next time.
    static std::atomic<camsim::Server *> serving{nullptr};
    std::thread([stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        camsim::Server *server = serving.load();
        if (server)
            server->stop();
        else
            std::fputs("camsim: stopped while generating\n", stderr);
        std::fflush(stdout);
        // Idle keep-alive connections would hold the exit back for seconds.
        std::_Exit(server ? 0 : 1);
    }).detach();

    std::unique_ptr<QCoreApplication> app;
    if (options->generate) {
        // Text on the pictures needs fonts, hence a GUI application; it never shows a window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        const camsim::GenerateReport report = camsim::generateCard(*options->generate);
        for (const QString &w : report.warnings)
            std::fprintf(stderr, "camsim: %s\n", w.toLocal8Bit().constData());
        if (!report.error.isEmpty()) {
            std::fprintf(stderr, "camsim: %s\n", report.error.toLocal8Bit().constData());
            return 1;
        }
        std::fprintf(stderr, "camsim: card %s: %d day(s) written, %d reused%s\n",
                     options->generate->root.toLocal8Bit().constData(), report.daysWritten,
                     report.daysReused,
                     report.daysWritten > 0 && !report.realVideo
                         ? ", videos are placeholders (no ffmpeg)"
                         : "");
        if (options->generateOnly)
            return 0;
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!QFileInfo(options->server.root).isDir()) {
            std::fprintf(stderr, "camsim: no card folder %s\n",
                         options->server.root.toLocal8Bit().constData());
            return 2;
        }
    }

    camsim::Server server(options->server);
    const int port = server.bind();
    if (port <= 0) {
        std::fprintf(stderr, "camsim: cannot listen on 127.0.0.1:%d\n", options->server.port);
        return 1;
    }
    serving = &server;
    std::printf("%d\n", port);
    std::fflush(stdout);

    return server.run() ? 0 : 1;
}
