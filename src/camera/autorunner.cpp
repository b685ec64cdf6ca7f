#include "autorunner.h"

#include "core/camurl.h"
#include "core/crawlchain.h"
#include "core/downloadplan.h"
#include "dayrun.h"
#include "pageloader.h"
#include "webcopy.h"

#include <QDir>

#include <utility>

AutoRunner::AutoRunner(const runplan::Setup &setup, std::function<QDateTime()> now,
                       QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_setup(setup), m_now(std::move(now)),
      m_index(new PageLoader(network, this)), m_folder(new PageLoader(network, this)),
      m_chain(new CrawlChain(m_index, m_folder, m_now, this)), m_copy(new WebCopy(this)),
      m_dayRun(new DayRun(
          m_chain, m_copy, [this] { return m_items; }, m_now, this))
{
    m_chain->setHourWindow(setup.timeVon, setup.timeBis);
    m_chain->setOptions(setup.options);
    m_copy->setConnections(setup.connections);
    m_copy->ShowDialog = false;

    connect(m_chain, &CrawlChain::dayListingFound, this, [this] { m_items.clear(); });
    connect(m_chain, &CrawlChain::filesFound, this,
            [this](const QList<listing::FileItem> &files, int, int) {
                for (const listing::FileItem &f : files)
                    m_items.push_back({f.path, true, f.bytes, f.bytesSlack});
            });
    connect(m_chain, &CrawlChain::downloadDue, this, &AutoRunner::startDownload);
    connect(m_chain, &CrawlChain::cameraDue, this, &AutoRunner::openCamera);
    connect(m_chain, &CrawlChain::runReport, this, &AutoRunner::report);
    connect(m_dayRun, &DayRun::ended, this, &AutoRunner::report);
    connect(m_chain, &CrawlChain::lastDayAdvanced, this, &AutoRunner::lastDayAdvanced);
    connect(m_chain, &CrawlChain::cameraDayAdvanced, this, &AutoRunner::cameraDayAdvanced);
    connect(m_chain, &CrawlChain::autoRunFinished, this, [this](const QString &lastDay) {
        if (m_dayRun->isRunning())
            m_dayRun->cutShort(); // the run stalled: nothing of it may go on
        m_summary.lastDay = lastDay;
        finish();
    });
    connect(m_copy, &WebCopy::progress, m_chain, &CrawlChain::noteProgress);
    connect(m_copy, &WebCopy::itemFinished, m_chain, &CrawlChain::noteProgress);
}

AutoRunner::~AutoRunner() = default;

void AutoRunner::start()
{
    m_chain->stampToday(m_now());
    m_chain->beginAutoRun(m_setup.plan);
    openCamera();
}

void AutoRunner::stop()
{
    if (m_stopping || m_finished)
        return;
    m_stopping = true;
    if (m_dayRun->isRunning()) {
        // The day's report (cancelled) and the chain's end follow once the files are let go.
        m_dayRun->cancel();
        return;
    }
    RunReport r = m_chain->dayReport();
    r.cancelled = true;
    report(r);
    finish();
}

void AutoRunner::finish()
{
    if (std::exchange(m_finished, true))
        return;
    if (m_stopping) {
        m_chain->stopRun(); // the walk opens no further day or camera
        m_summary.stopped = true;
        m_summary.lastDay = m_setup.plan.lastDay; // the completed days moved it on already
    }
    const RunTotals &t = m_summary.totals;
    emit line(QStringLiteral("Zusammenfassung: eingereiht %1, geladen %2, fehlgeschlagen %3")
                  .arg(t.queued)
                  .arg(t.stored)
                  .arg(t.failed));
    emit finished(m_summary);
}

int AutoRunner::exitCode(const AutoRunSummary &summary)
{
    // A refused login is not tried again: a camera that locks an account after failed logins
    // would lock its user out.
    if (summary.totals.loginRefused)
        return 4;
    if (summary.totals.noCamera)
        return 2;
    return summary.totals.failed > 0 || summary.stopped ? 1 : 0;
}

void AutoRunner::openCamera()
{
    const runplan::Camera camera = m_chain->currentCamera();
    m_chain->openCard(composeCamUrl(camera.address, camera.user, camera.password));
}

void AutoRunner::startDownload()
{
    if (m_finished)
        return; // a walk that was under way at a stop
    m_dayRun->start({}, m_setup.saveDir);
}

void AutoRunner::report(const RunReport &r)
{
    m_summary.totals.add(r);
    if (r.stored > 0) {
        const QString base =
            downloadplan::cameraFolder(m_setup.saveDir, m_chain->currentCamera().folder);
        for (const QString &day : r.day.split(QLatin1Char(','), Qt::SkipEmptyParts))
            emit filesStored(QDir(base).filePath(day));
    }
    emit line(runLineText(r));
    if (!m_setup.runLogPath.isEmpty())
        appendRunLog(m_setup.runLogPath, runLogLine(r));
}
