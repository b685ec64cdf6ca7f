#include "autorunner.h"

#include "core/MyTools.h"
#include "core/camurl.h"
#include "core/downloadplan.h"
#include "downloadrun.h"
#include "pageloader.h"
#include "webcopy.h"

#include <QTimer>

#include <utility>

AutoRunner::AutoRunner(const AutoRunSetup &setup, std::function<QDateTime()> now,
                       QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_setup(setup), m_now(std::move(now)),
      m_index(new PageLoader(network, this)), m_folder(new PageLoader(network, this)),
      m_chain(new CrawlChain(m_index, m_folder, m_now, this)), m_copy(new WebCopy(this))
{
    m_chain->state().TimeVon = setup.timeVon;
    m_chain->state().TimeBis = setup.timeBis;
    m_chain->setOptions(setup.options);
    m_copy->setConnections(setup.connections);
    m_copy->ShowDialog = false;

    connect(m_chain, &CrawlChain::dayListingFound, this, [this] { m_items.clear(); });
    connect(m_chain, &CrawlChain::filesFound, this,
            [this](const QList<listing::FileItem> &files, int, int) {
                for (const listing::FileItem &f : files)
                    m_items << f.path;
            });
    connect(m_chain, &CrawlChain::downloadDue, this, &AutoRunner::startDownload);
    connect(m_chain, &CrawlChain::cameraDue, this, &AutoRunner::openCamera);
    connect(m_chain, &CrawlChain::runReport, this, &AutoRunner::report);
    connect(m_chain, &CrawlChain::lastDayAdvanced, this, &AutoRunner::lastDayAdvanced);
    connect(m_chain, &CrawlChain::autoRunFinished, this, [this](const QString &lastDay) {
        if (m_copy->isRunning())
            m_copy->cancel(); // the run stalled: nothing of it may go on
        m_summary.lastDay = lastDay;
        finish();
    });
    connect(m_copy, &WebCopy::runFinished, this, &AutoRunner::downloadEnded);
    connect(m_copy, &WebCopy::progress, m_chain, &CrawlChain::noteProgress);
    connect(m_copy, &WebCopy::itemFinished, m_chain, &CrawlChain::noteProgress);
}

AutoRunner::~AutoRunner() = default;

void AutoRunner::start()
{
    const QDateTime now = m_now();
    m_chain->state().TodayStamp = DateStamp(now.date());
    m_chain->state().SaveDate = DateStamp(now.addDays(-1).date());
    m_chain->beginAutoRun(m_setup.plan);
    openCamera();
}

void AutoRunner::stop()
{
    if (m_stopping || m_finished)
        return;
    m_stopping = true;
    if (m_downloading) {
        m_copy->cancel(); // downloadEnded() reports the day once the files are let go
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
        m_chain->cancelAutoRun(); // the walk opens no further day or camera
        m_chain->folderTimer()->stop();
        m_chain->dayTimer()->stop();
        m_summary.stopped = true;
        m_summary.lastDay = m_setup.plan.lastDay; // the completed days moved it on already
    }
    emit line(QStringLiteral("Zusammenfassung: eingereiht %1, geladen %2, fehlgeschlagen %3")
                  .arg(m_summary.queued)
                  .arg(m_summary.stored)
                  .arg(m_summary.failed));
    emit finished(m_summary);
}

int AutoRunner::exitCode(const AutoRunSummary &summary)
{
    if (summary.noCamera)
        return 2;
    return summary.failed > 0 || summary.stopped ? 1 : 0;
}

void AutoRunner::count(AutoRunSummary &summary, const RunReport &r)
{
    summary.queued += r.queued;
    summary.stored += r.stored;
    summary.failed += r.queued - r.stored + r.foldersFailed + (r.listingFailed ? 1 : 0);
    if (r.cameraUnusable)
        summary.noCamera = true;
}

void AutoRunner::openCamera()
{
    const AutoCamera camera = m_chain->currentCamera();
    m_chain->openCard(composeCamUrl(camera.address, camera.user, camera.password));
}

void AutoRunner::startDownload()
{
    if (m_finished)
        return; // a walk that was under way at a stop
    const AutoCamera camera = m_chain->currentCamera();
    QVector<downloadplan::PlanLine> lines;
    for (const QString &item : std::as_const(m_items))
        lines.push_back({item, true});
    m_items.clear();
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        lines, downloadplan::cameraFolder(m_setup.saveDir, camera.folder), camera.address);
    m_chain->state().AutoDownload = false;
    downloadrun::fill(*m_copy, camera, downloadplan::queueOf(plan).items);
    if (m_copy->Items.count() == 0) {
        const RunReport r = m_chain->dayReport();
        report(r);
        m_chain->dayDone(autorun::dayOutcomeOf(r));
        return;
    }
    m_downloading = true;
    m_copy->ThreadExecute();
}

void AutoRunner::downloadEnded()
{
    if (!std::exchange(m_downloading, false))
        return;
    RunReport r = m_chain->dayReport();
    downloadrun::addRunResults(r, *m_copy);
    if (m_stopping) {
        r.cancelled = true;
        report(r);
        finish();
        return;
    }
    report(r);
    m_chain->dayDone(autorun::dayOutcomeOf(r));
}

void AutoRunner::report(const RunReport &r)
{
    const int failedBefore = m_summary.failed + (m_summary.noCamera ? 1 : 0);
    count(m_summary, r);
    if (m_summary.firstFailure.isEmpty() &&
        m_summary.failed + (m_summary.noCamera ? 1 : 0) > failedBefore)
        m_summary.firstFailure = runLineText(r);
    emit line(runLineText(r));
    if (!m_setup.runLogPath.isEmpty())
        appendRunLog(m_setup.runLogPath, runLogLine(r));
}
