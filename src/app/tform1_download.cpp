// Downloading the ticked files, the camera-file preview and the automatic daily run.
#include "tform1.h"

#include "camera/downloadrun.h"
#include "camera/preview.h"
#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "core/MyTools.h"
#include "core/camurl.h"
#include "core/crawlchain.h"
#include "core/downloadplan.h"
#include "core/runlog.h"
#include "messages.h"
#include "notify.h"
#include "videoconvert.h"
#include "widgets/checklist.h"
#include "widgets/downloaddialog.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QtGlobal>

namespace
{

// What the view shows for a previewed video, which it cannot play.
QImage videoPlaceholder(const QString &name, QSize size)
{
    QImage image(size.isValid() && !size.isEmpty() ? size : QSize(640, 480), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(14);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Video: %1").arg(name));
    return image;
}

} // namespace

void TForm1::wireDownload()
{
    if (m_downloadWired)
        return;
    m_downloadWired = true;
    DownloadDialog::attach(WebCopy1, this);
    connect(WebCopy1, &WebCopy::runFinished, this, &TForm1::WebCopy1RunEnded);
    // A download that moves keeps the unattended run from counting as stalled.
    connect(WebCopy1, &WebCopy::progress, m_chain, &CrawlChain::noteProgress);
    connect(WebCopy1, &WebCopy::itemFinished, m_chain, &CrawlChain::noteProgress);
}

void TForm1::updateDownloadButton()
{
    // A press during a run would be refused without a word.
    Download_AdvGlowButton->setEnabled(HTMLCheckList1->anyChecked() && !WebCopy1->isRunning());
}

QString TForm1::runLogPath() const
{
    if (!m_env.runLogPath.isEmpty())
        return m_env.runLogPath;
    return defaultRunLogPath();
}

void TForm1::logRun(const RunReport &report)
{
    appendRunLog(runLogPath(), runLogLine(report));
    if (report.automatic) {
        statusBar()->showMessage(autoStatusText(report));
        m_autoQueued += report.queued;
        m_autoStored += report.stored;
        const bool dayFailed = report.listingFailed || report.cameraUnusable;
        m_autoFailed += int(report.failures.size()) + (dayFailed ? 1 : 0);
        if (m_autoFirstReason.isEmpty() && (dayFailed || !report.failures.isEmpty()))
            m_autoFirstReason = !report.failures.isEmpty()
                                    ? report.failures.first().first + QStringLiteral(": ") +
                                          report.failures.first().second
                                    : report.note;
    }
}

void TForm1::Download_AdvGlowButtonClick(QObject *)
{
    // A day of the unattended run reports its end to the chain, once the flags are settled.
    const bool chainDay = m_chain->state().AutoDownload && m_chain->autoRunActive();
    const std::optional<DayOutcome> ended = startDownload(chainDay);
    m_chain->state().AutoDownload = false;
    if (chainDay && ended)
        m_chain->dayDone(*ended);
}

std::optional<DayOutcome> TForm1::startDownload(bool chainDay)
{
    if (WebCopy1->isRunning())
        return DayOutcome::Failed; // one queue: a second run is refused, not put in its place
    wireDownload();
    const AutoCamera camera = chainDay ? m_chain->currentCamera() : typedCamera();
    m_runCamera = camera;
    // A day of the run also reports the folder pages its walk could not read.
    RunReport report = chainDay ? m_chain->dayReport() : downloadReport(camera);
    if (Save_DirectoryEdit->text().trimmed().isEmpty()) {
        refuseWithoutSaveFolder(report);
        return DayOutcome::Failed;
    }
    const downloadplan::DownloadQueue queue = queueTicked(camera);
    if (!report.automatic)
        report.day = queue.days;
    if (queue.items.isEmpty()) {
        nothingNewToFetch(report);
        return autorun::dayOutcomeOf(report); // nothing new is a complete day, if all was read
    }
    runDownload(report, chainDay);
    return std::nullopt; // the run's end tells the chain
}

AutoCamera TForm1::typedCamera() const
{
    return {IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text(), {}};
}

RunReport TForm1::downloadReport(const AutoCamera &camera) const
{
    RunReport report;
    report.when = m_env.services.now();
    report.camera =
        cameraWithoutCredentials(composeCamUrl(camera.address, camera.user, camera.password));
    report.automatic = m_chain->state().AutoDownload;
    if (report.automatic)
        report.day = m_chain->currentDay();
    return report;
}

void TForm1::refuseWithoutSaveFolder(RunReport report)
{
    // An empty folder would become the root of the file system.
    if (!m_chain->state().AutoDownload)
        Messages::inform(
            this, QStringLiteral("Kein Speicherverzeichnis angegeben, es wurde nichts geladen."));
    report.note = QStringLiteral("kein Speicherverzeichnis angegeben");
    logRun(report);
}

void TForm1::nothingNewToFetch(const RunReport &report)
{
    if (!m_chain->state().AutoDownload)
        Messages::inform(this, QStringLiteral("Keine neuen Dateien in dieser Zeit!"));
    logRun(report);
}

QVector<downloadplan::PlanLine> TForm1::planLines() const
{
    QVector<downloadplan::PlanLine> lines;
    lines.reserve(HTMLCheckList1->count());
    for (int i = 0; i < HTMLCheckList1->count(); ++i)
        lines.push_back({HTMLCheckList1->itemText(i), HTMLCheckList1->isChecked(i)});
    return lines;
}

downloadplan::DownloadQueue TForm1::queueTicked(const AutoCamera &camera)
{
    m_chain->state().DownloadDone = false;
    WebCopy1->ShowDialog = true;
    const QString saveDir = withTrailingSeparator(Save_DirectoryEdit->text());
    Save_DirectoryEdit->setText(saveDir);
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        planLines(), downloadplan::cameraFolder(resolvedFolder(saveDir), camera.folder),
        camera.address);
    if (!plan.lastDayFolder.isEmpty())
        m_state.DayFolder = plan.lastDayFolder;
    const downloadplan::DownloadQueue queue = downloadplan::queueOf(plan);
    downloadrun::fill(*WebCopy1, camera, queue.items);
    if (!queue.showDir.isEmpty())
        m_state.ShowDir = queue.showDir;
    return queue;
}

void TForm1::runDownload(const RunReport &report, bool chainDay)
{
    // The gallery follows the last queued folder; set once, as it refills on a change. The
    // run makes the folder: until then it is not missing.
    PC_DirectoryEdit->setText(m_state.ShowDir);
    if (m_galleryStatusShown && !QFileInfo::exists(resolvedFolder(m_state.ShowDir))) {
        statusBar()->clearMessage();
        m_galleryStatusShown = false;
    }
    m_runReport = report;
    m_runFromChain = chainDay;
    m_runUrls.clear();
    for (int i = 0; i < WebCopy1->Items.count(); ++i)
        m_runUrls.insert(WebCopy1->Items.at(i).URL);
    m_handRunInWalk = !chainDay && m_chain->walking();
    WebCopy1->ThreadExecute();
    updateDownloadButton();
}

void TForm1::WebCopy1FileDone(int)
{
    m_chain->state().DownloadDone = true;
    if (Fini_AdvOfficeCheckBox->isChecked())
        m_closeAfterRun = true; // the rest of the queue is fetched first
}

void TForm1::WebCopy1CopyCancel()
{
    m_chain->state().AutoDownload = false;
    m_chain->state().DownloadDone = true;
}

void TForm1::WebCopy1RunEnded()
{
    QString message;
    if (const std::optional<PreviewOutcome> preview = m_preview.finish(*WebCopy1)) {
        showPreview(*preview);
    } else {
        const bool byHand = !m_runFromChain && !m_runReport.automatic;
        message = reportDownloadRun();
        if (byHand && message.isEmpty() && !WebCopy1->wasCancelled())
            tellHandRunEnd(m_runReport);
    }
    updateDownloadButton();
    closeOrTellAfterRun(message);
}

void TForm1::showPreview(const PreviewOutcome &preview)
{
    // A failed fetch leaves the view as it was.
    if (preview.stored() && preview.fetch.video) {
        ImageEnView1->setImage(videoPlaceholder(preview.fetch.name, ImageEnView1->size()));
        showFirstFrame(ImageEnView1, preview.fetch.file); // replaces it when decodable
    } else if (preview.stored()) {
        // Decoded off the GUI thread; a file that is no picture shows its name.
        ImageEnView1->showFile(preview.fetch.file);
    }
    ImageEnView1->setVisible(true);
    ImageEnView1->update();
}

void TForm1::logDownloadCutByClose()
{
    if (!m_downloadWired || !WebCopy1->isRunning() || m_preview.isRunning())
        return;
    // The files under way are dropped with the download; nothing of the run reports again.
    disconnect(WebCopy1, &WebCopy::runFinished, this, &TForm1::WebCopy1RunEnded);
    WebCopy1->cancel();
    RunReport report = runReportNow();
    report.cancelled = true;
    logRun(report);
}

RunReport TForm1::runReportNow() const
{
    RunReport report = m_runReport;
    report.when = m_env.services.now();
    downloadrun::addRunResults(report, *WebCopy1);
    return report;
}

QString TForm1::reportDownloadRun()
{
    RunReport report = runReportNow();
    m_runReport.stored = report.stored;
    logRun(report);
    if (m_runFromChain) {
        m_runFromChain = false;
        m_chain->dayDone(autorun::dayOutcomeOf(report));
    }
    return report.automatic ? QString() : failureMessage(report); // empty: every file stored
}

void TForm1::closeOrTellAfterRun(const QString &message)
{
    // "Fini" waits for the unattended run's last day; its end closes the window then.
    const bool close = m_closeAfterRun && !m_chain->autoRunActive();
    if (close)
        m_closeAfterRun = false;
    if (!close && message.isEmpty())
        return;
    // From the event loop, after every handler of the run's end has run and the progress
    // dialog has gone; the message is read before "Fini" closes the window.
    QTimer::singleShot(0, this, [this, message, close] {
        if (!message.isEmpty())
            Messages::inform(this, message);
        if (close)
            this->close();
    });
}

void TForm1::AutoStart_CheckBoxClick(QObject *Sender)
{
    if (Sender == AutoStart_CheckBox)
        return; // a click acts at the next activation
    if (m_chain->autoRunActive())
        return; // an activation during a run (the progress dialog gave the focus back)
    if (AutoStart_CheckBox->isChecked())
        AutoStart_Timer->start();
    else
        AutoStart_Timer->stop();
}

void TForm1::AutoSave_AdvGlowButtonClick(QObject *Sender)
{
    wireDownload();
    const AutoRunSetup setup = autoRunSetup();
    if (!m_chain->beginAutoRun(setup.plan))
        return; // one run at a time; the running one goes on
    m_autoQueued = m_autoStored = m_autoFailed = 0;
    m_autoFirstReason.clear();
    m_chain->state().TimeVon = setup.timeVon;
    m_chain->state().TimeBis = setup.timeBis;
    ShowSD_AdvGlowButtonClick(Sender);
}

AutoRunSetup TForm1::autoRunSetup() const
{
    // The same rule as the run without a window, from what the controls would store.
    settings::Values values;
    for (int i = 0; i < settings::kCount; ++i)
        values[i] = currentSetting(settings::Id(i));
    AutoRunSetup setup = autorun::setupFromSettings(values, m_env.exeDir);
    if (AllCameras_CheckBox->isChecked())
        setup.plan.cameras = listedCameras();
    if (setup.plan.cameras.isEmpty())
        setup.plan.cameras.push_back(typedCamera());
    return setup;
}

QList<AutoCamera> TForm1::listedCameras() const
{
    return autorun::listedCameras(Url_view->rows());
}

void TForm1::openAutoCamera()
{
    const AutoCamera camera = m_chain->currentCamera();
    WebCopy1->ProxyUserID = camera.user;
    WebCopy1->ProxyPassword = camera.password;
    m_chain->openCard(composeCamUrl(camera.address, camera.user, camera.password));
}

void TForm1::autoRunFinished(const QString &lastDay)
{
    m_state.LastAutoDay = lastDay;
    // With "Fini" the window goes: the desktop tells how the run went.
    if (Fini_AdvOfficeCheckBox->isChecked())
        desktopnotify::send(
            desktopnotify::runNote(m_autoStored, m_autoQueued, m_autoFailed, m_autoFirstReason),
            this);
    if (m_chain->stalledOut() && WebCopy1->isRunning())
        WebCopy1->cancel(); // nothing of a stalled run goes on
    if (m_closeAfterRun && !WebCopy1->isRunning()) {
        // The last day had nothing new, but an earlier one stored files.
        m_closeAfterRun = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TForm1::PreviewStep(QObject *Sender)
{
    if (WebCopy1->isRunning())
        return; // never replace the queue under a running transfer
    const int n = HTMLCheckList1->count();
    if (n < 2) {
        Fini_AdvGlowButtonClick(Sender);
        return;
    }
    const BusyCursor busy;
    m_state.ListCursor = nextPreviewLine(m_state.ListCursor, n,
                                         [this](int i) { return HTMLCheckList1->isChecked(i); });
    if (!HTMLCheckList1->isChecked(m_state.ListCursor))
        return;
    wireDownload();
    m_preview.start(*WebCopy1, IPURL_AdvEdit->text(), HTMLCheckList1->itemText(m_state.ListCursor),
                    m_env.dataDir);
    updateDownloadButton();
}

void TForm1::takeLaterTicked()
{
    if (!m_handRunInWalk || !WebCopy1->isRunning() || m_preview.isRunning())
        return;
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        planLines(),
        downloadplan::cameraFolder(
            resolvedFolder(withTrailingSeparator(Save_DirectoryEdit->text())), m_runCamera.folder),
        m_runCamera.address);
    for (const WebCopyItem &item : downloadplan::queueOf(plan).items) {
        if (m_runUrls.contains(item.URL))
            continue;
        if (!WebCopy1->append(item))
            return; // the queue is done: the rest is named at the end
        m_runUrls.insert(item.URL);
    }
}

int TForm1::tickedNotTaken() const
{
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        planLines(),
        downloadplan::cameraFolder(
            resolvedFolder(withTrailingSeparator(Save_DirectoryEdit->text())), m_runCamera.folder),
        m_runCamera.address);
    int n = 0;
    for (const downloadplan::PlannedFile &file : plan.files)
        n += m_runUrls.contains(file.url) ? 0 : 1;
    return n;
}

void TForm1::tellHandRunEnd(const RunReport &report)
{
    QStringList parts;
    parts << (report.stored == 1 ? QStringLiteral("1 Datei geladen")
                                 : QStringLiteral("%1 Dateien geladen").arg(report.stored));
    if (!m_chain->walking())
        m_handRunInWalk = false; // the walk's end has nothing left to name
    if (const int left = m_chain->walking() ? 0 : tickedNotTaken())
        parts << (left == 1 ? QStringLiteral("1 angehakte Datei nicht geladen")
                            : QStringLiteral("%1 angehakte Dateien nicht geladen").arg(left));
    statusBar()->showMessage(parts.join(QStringLiteral(", ")));
}
