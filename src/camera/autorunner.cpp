#include "autorunner.h"

#include "core/MyTools.h"
#include "core/camurl.h"
#include "core/downloadplan.h"
#include "pagefetcher.h"
#include "webcopy.h"

#include <QDir>
#include <QNetworkAccessManager>

AutoRunner::AutoRunner(const AutoRunSetup &setup, std::function<QDateTime()> now,
                       QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_setup(setup), m_now(std::move(now)), m_network(network),
      m_index(new PageFetcher(m_network, this)), m_folder(new PageFetcher(m_network, this)),
      m_chain(new CrawlChain(m_state, m_index, m_folder, m_now, this)), m_copy(new WebCopy(this))
{
    m_state.TimeVon = setup.timeVon;
    m_state.TimeBis = setup.timeBis;
    m_copy->setConnections(setup.connections);
    m_chain->setOptions(setup.options);
    m_copy->ShowDialog = false;

    connect(m_index, &PageFetcher::documentComplete, m_chain, &CrawlChain::indexPageLoaded);
    connect(m_index, &PageFetcher::navigateError, this,
            [this](const QString &, int status) { indexError(status); });
    connect(m_folder, &PageFetcher::documentComplete, m_chain, &CrawlChain::folderPageLoaded);
    connect(m_folder, &PageFetcher::navigateError, m_chain, &CrawlChain::folderFailed);
    connect(m_chain, &CrawlChain::dayListingFound, this, [this] { m_items.clear(); });
    connect(m_chain, &CrawlChain::filesFound, this,
            [this](const QList<listing::FileItem> &files, int, int) {
                for (const listing::FileItem &f : files)
                    m_items << f.path;
            });
    connect(m_chain, &CrawlChain::downloadDue, this, &AutoRunner::download);
    connect(m_chain, &CrawlChain::cameraDue, this, &AutoRunner::openCamera);
    connect(m_chain, &CrawlChain::autoRunFinished, this, [this](const QString &lastDay) {
        m_summary.lastDay = lastDay;
        emit line(QStringLiteral("Zusammenfassung: eingereiht %1, geladen %2, fehlgeschlagen %3")
                      .arg(m_summary.queued)
                      .arg(m_summary.stored)
                      .arg(m_summary.failed));
        emit finished(m_summary);
    });
    connect(m_copy, &WebCopy::runFinished, this, &AutoRunner::downloadEnded);
}

AutoRunner::~AutoRunner() = default;

void AutoRunner::start()
{
    const QDateTime now = m_now();
    m_state.TodayStamp = DateStamp(now.date());
    m_state.SaveDate = DateStamp(now.addDays(-1).date());
    m_chain->beginAutoRun(m_setup.plan);
    openCamera();
}

int AutoRunner::exitCode(const AutoRunSummary &summary)
{
    if (summary.noCamera)
        return 2;
    return summary.failed > 0 ? 1 : 0;
}

void AutoRunner::openCamera()
{
    m_cardFailed = false;
    const AutoCamera camera = m_chain->currentCamera();
    m_chain->openCard(composeCamUrl(camera.address, camera.user, camera.password));
}

void AutoRunner::indexError(int status)
{
    // The return page after a day listing is none of the run's.
    if (m_state.SkipNextComplete)
        return;
    const bool card = m_state.AutoSavePending;
    RunReport r;
    r.when = m_now();
    r.camera = cameraWithoutCredentials(m_state.CamUrl);
    r.day = m_chain->currentDay();
    r.automatic = true;
    if (status == 0 || status == 401) {
        m_summary.noCamera = true;
        r.note = status == 0 ? QStringLiteral("Kamera nicht erreichbar")
                             : QStringLiteral("Anmeldung abgelehnt (401)");
    } else if (status == 404) {
        r.note = QStringLiteral("kein Ordner für diesen Tag"); // no recordings that day
    } else {
        ++m_summary.failed;
        r.note = QStringLiteral("Kamera meldet %1").arg(status);
    }
    // A card that cannot be listed is told once, not again for its day.
    if (card)
        m_cardFailed = true;
    if (card || !m_cardFailed)
        report(r);
    m_chain->indexFailed(status);
}

void AutoRunner::download()
{
    const AutoCamera camera = m_chain->currentCamera();
    const QString camUrl = composeCamUrl(camera.address, camera.user, camera.password);
    QVector<downloadplan::PlanLine> lines;
    for (const QString &item : m_items)
        lines.push_back({item, true});
    m_items.clear();
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        lines, downloadplan::cameraFolder(m_setup.saveDir, camera.folder), camera.address);
    m_state.AutoDownload = false;
    m_copy->Items.Clear();
    m_copy->ProxyUserID = camera.user;
    m_copy->ProxyPassword = camera.password;
    m_copy->setCameraUrl(camUrl);
    for (const WebCopyItem &item : downloadplan::queueOf(plan).items)
        m_copy->Items.Add() = item;
    m_runDay = m_chain->currentDay();
    if (m_copy->Items.count() == 0) {
        RunReport r;
        r.when = m_now();
        r.camera = cameraWithoutCredentials(camUrl);
        r.day = m_runDay;
        r.automatic = true;
        report(r);
        m_chain->dayDone(DayOutcome::Stored);
        return;
    }
    m_copy->ThreadExecute();
}

void AutoRunner::downloadEnded()
{
    const AutoCamera camera = m_chain->currentCamera();
    RunReport r;
    r.when = m_now();
    r.camera =
        cameraWithoutCredentials(composeCamUrl(camera.address, camera.user, camera.password));
    r.day = m_runDay;
    r.automatic = true;
    r.queued = m_copy->Items.count();
    addResults(r, m_copy->results());
    m_summary.queued += r.queued;
    m_summary.stored += r.stored;
    m_summary.failed += r.queued - r.stored;
    report(r);
    m_chain->dayDone(r.queued == r.stored ? DayOutcome::Stored : DayOutcome::Failed);
}

void AutoRunner::report(RunReport r)
{
    QString text = QStringLiteral("%1 %2: eingereiht %3, geladen %4, fehlgeschlagen %5")
                       .arg(displayDay(r.day), r.camera)
                       .arg(r.queued)
                       .arg(r.stored)
                       .arg(r.queued - r.stored);
    if (!r.note.isEmpty())
        text += QStringLiteral(" (%1)").arg(r.note);
    emit line(text);
    if (!m_setup.runLogPath.isEmpty())
        appendRunLog(m_setup.runLogPath, runLogLine(r));
}
