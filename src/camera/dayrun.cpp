#include "dayrun.h"

#include "core/camurl.h"
#include "downloadrun.h"
#include "webcopy.h"

#include <utility>

DayRun::DayRun(CrawlChain *chain, WebCopy *copy,
               std::function<QVector<downloadplan::PlanLine>()> lines,
               std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_chain(chain), m_copy(copy), m_lines(std::move(lines)),
      m_now(std::move(now))
{
    // Queued: the drivers put the walk's files on their lists first.
    connect(m_chain, &CrawlChain::filesFound, this, &DayRun::takeNewFiles, Qt::QueuedConnection);
    connect(m_chain, &CrawlChain::walkEnded, this, &DayRun::walkEnded, Qt::QueuedConnection);
    connect(m_copy, &WebCopy::runFinished, this, &DayRun::runFinished);
}

downloadplan::DownloadPlan DayRun::plan() const
{
    return downloadplan::planDownload(
        m_lines(), downloadplan::cameraFolder(m_saveDir, m_camera.folder), m_camera.address);
}

DayRun::Start DayRun::start(const runplan::Camera &typed, const QString &saveDir)
{
    if (m_running || m_copy->isRunning()) {
        // One queue: a second run is refused, not put in its place. The unattended run's day
        // is not left waiting for it.
        const DownloadTake take = m_chain->takeDownload();
        if (take.chainDay) {
            RunReport r = m_chain->dayReport();
            r.note = QStringLiteral("ein anderer Download läuft noch");
            m_report = r;
            end(r, Start::Busy, runplan::DayOutcome::Failed);
        }
        return Start::Busy;
    }
    const DownloadTake take = m_chain->takeDownload();
    m_chainDay = take.chainDay;
    m_camera = take.chainDay ? m_chain->currentCamera() : typed;
    m_saveDir = saveDir;
    m_urls.clear();
    m_holding = false;
    // A day of the run also reports the folder pages its walk could not read.
    RunReport report;
    if (take.chainDay) {
        report = m_chain->dayReport();
    } else {
        report.when = m_now();
        report.camera = cameraWithoutCredentials(
            composeCamUrl(m_camera.address, m_camera.user, m_camera.password));
        report.automatic = take.automatic;
        if (report.automatic)
            report.day = m_chain->currentDay();
    }
    m_report = report;
    if (saveDir.trimmed().isEmpty()) {
        // An empty folder would become the root of the file system.
        report.note = QStringLiteral("kein Speicherverzeichnis angegeben");
        end(report, Start::NoSaveFolder, runplan::DayOutcome::Failed);
        return Start::NoSaveFolder;
    }
    const downloadplan::DownloadPlan planned = plan();
    m_lastDayFolder = planned.lastDayFolder;
    const downloadplan::DownloadQueue queue = downloadplan::queueOf(planned);
    if (!report.automatic)
        report.day = queue.days;
    m_report = report;
    m_showDir = queue.showDir;
    // The walk still goes on: the run waits for the rest of its files.
    const bool walking = m_chain->walking();
    if (queue.items.isEmpty() && !walking) {
        // Nothing new is a complete day, if all was read.
        end(report, Start::NothingNew, runplan::dayOutcomeOf(report));
        return Start::NothingNew;
    }
    downloadrun::fill(*m_copy, m_camera, queue.items);
    for (const WebCopyItem &item : queue.items)
        m_urls.insert(item.URL);
    m_running = true;
    m_copy->ThreadExecute();
    if (walking) {
        m_holding = true;
        m_copy->holdOpen();
    }
    return Start::Started;
}

void DayRun::takeNewFiles()
{
    if (m_running && m_holding)
        appendNewFiles();
}

void DayRun::appendNewFiles()
{
    const downloadplan::DownloadQueue queue = downloadplan::queueOf(plan());
    for (const WebCopyItem &item : queue.items) {
        if (m_urls.contains(item.URL))
            continue;
        if (!m_copy->append(item))
            return; // the run was cancelled
        m_urls.insert(item.URL);
        m_showDir = queue.showDir;
    }
    if (m_report.day.isEmpty())
        m_report.day = queue.days; // a run by hand pressed before the walk had found a file
}

void DayRun::walkEnded()
{
    if (!m_running || !std::exchange(m_holding, false))
        return;
    appendNewFiles(); // the last folder's files, in case they are not in yet
    m_copy->closeQueue();
}

int DayRun::tickedNotTaken() const
{
    int n = 0;
    for (const downloadplan::PlannedFile &file : plan().files)
        n += m_urls.contains(file.url) ? 0 : 1;
    return n;
}

RunReport DayRun::reportSoFar() const
{
    RunReport report = m_report;
    downloadrun::addRunResults(report, *m_copy);
    return report;
}

void DayRun::cancel()
{
    if (m_running)
        m_copy->cancel();
}

RunReport DayRun::cutShort()
{
    RunReport report = reportSoFar();
    report.when = m_now();
    report.cancelled = true;
    if (std::exchange(m_running, false)) {
        m_holding = false;
        m_copy->cancel();
    }
    return report;
}

void DayRun::runFinished()
{
    if (!std::exchange(m_running, false))
        return; // a preview's run, or one cut short
    m_holding = false;
    RunReport report = reportSoFar();
    report.when = m_now();
    end(report, Start::Started, runplan::dayOutcomeOf(report));
}

void DayRun::end(const RunReport &report, Start how, runplan::DayOutcome outcome)
{
    const bool chainDay = std::exchange(m_chainDay, false);
    emit ended(report, how);
    if (chainDay)
        m_chain->dayDone(outcome);
}
