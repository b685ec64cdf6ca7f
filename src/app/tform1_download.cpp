// Downloading the ticked files, the camera-file preview and the automatic daily run.
#include "tform1.h"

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

// How a day of the unattended run ended, by its download's report.
DayOutcome dayOutcomeOf(const RunReport &report)
{
    if (report.cancelled)
        return DayOutcome::Cancelled;
    return report.failures.isEmpty() ? DayOutcome::Stored : DayOutcome::Failed;
}

// Why the card or a day could not be listed, for the run log.
QString indexFailureNote(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Kamera nicht erreichbar");
    case 401:
        return QStringLiteral("Anmeldung abgelehnt (401)");
    case 404:
        return QStringLiteral("kein Ordner für diesen Tag");
    default:
        return QStringLiteral("Kamera meldet %1").arg(status);
    }
}

} // namespace

void TForm1::wireDownload()
{
    if (m_downloadWired)
        return;
    m_downloadWired = true;
    DownloadDialog::attach(WebCopy1, this);
    connect(WebCopy1, &WebCopy::runFinished, this, &TForm1::WebCopy1RunEnded);
    connect(WebBrowser1, &ListingBrowser::navigateError, this, &TForm1::WebBrowser1NavigateError);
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
    if (report.automatic)
        statusBar()->showMessage(autoStatusText(report));
}

void TForm1::Download_AdvGlowButtonClick(QObject *)
{
    // A day of the unattended run reports its end to the chain, once the flags are settled.
    const bool chainDay = m_state.AutoDownload && m_chain->autoRunActive();
    const std::optional<DayOutcome> ended = startDownload(chainDay);
    m_state.AutoDownload = false;
    if (chainDay && ended)
        m_chain->dayDone(*ended);
}

std::optional<DayOutcome> TForm1::startDownload(bool chainDay)
{
    if (WebCopy1->isRunning())
        return DayOutcome::Failed; // one queue: a second run is refused, not put in its place
    wireDownload();
    const AutoCamera camera = chainDay ? m_chain->currentCamera() : typedCamera();
    RunReport report = downloadReport(camera);
    if (Save_DirectoryEdit->text().trimmed().isEmpty()) {
        refuseWithoutSaveFolder(report);
        return DayOutcome::Failed;
    }
    const downloadplan::DownloadQueue queue = queueTicked(camera);
    if (!report.automatic)
        report.day = queue.days;
    if (queue.items.isEmpty()) {
        nothingNewToFetch(report);
        return DayOutcome::Stored; // nothing new is a complete day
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
    report.automatic = m_state.AutoDownload;
    if (report.automatic)
        report.day = m_chain->currentDay();
    return report;
}

void TForm1::refuseWithoutSaveFolder(RunReport report)
{
    // An empty folder would become the root of the file system.
    if (!m_state.AutoDownload)
        Messages::inform(
            this, QStringLiteral("Kein Speicherverzeichnis angegeben, es wurde nichts geladen."));
    report.note = QStringLiteral("kein Speicherverzeichnis angegeben");
    logRun(report);
}

void TForm1::nothingNewToFetch(const RunReport &report)
{
    if (!m_state.AutoDownload)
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
    m_state.DownloadDone = false;
    WebCopy1->Items.Clear();
    WebCopy1->ShowDialog = true;
    const QString saveDir = withTrailingSeparator(Save_DirectoryEdit->text());
    Save_DirectoryEdit->setText(saveDir);
    const downloadplan::DownloadPlan plan = downloadplan::planDownload(
        planLines(), downloadplan::cameraFolder(resolvedFolder(saveDir), camera.folder),
        camera.address);
    if (plan.anyTicked) {
        WebCopy1->ProxyUserID = camera.user;
        WebCopy1->ProxyPassword = camera.password;
    }
    // Only the camera's own address is fetched from, whatever a listing names.
    WebCopy1->setCameraUrl(composeCamUrl(camera.address, camera.user, camera.password));
    if (!plan.lastDayFolder.isEmpty())
        m_state.DayFolder = plan.lastDayFolder;
    const downloadplan::DownloadQueue queue = downloadplan::queueOf(plan);
    for (const WebCopyItem &item : queue.items)
        WebCopy1->Items.Add() = item;
    if (!queue.showDir.isEmpty())
        m_state.ShowDir = queue.showDir;
    return queue;
}

void TForm1::runDownload(const RunReport &report, bool chainDay)
{
    // The gallery follows the last queued folder; set once, as it refills on a change.
    PC_DirectoryEdit->setText(m_state.ShowDir);
    m_runReport = report;
    m_runFromChain = chainDay;
    WebCopy1->ThreadExecute();
    updateDownloadButton();
}

void TForm1::WebCopy1FileDone(int)
{
    m_state.DownloadDone = true;
    if (Fini_AdvOfficeCheckBox->isChecked())
        m_closeAfterRun = true; // the rest of the queue is fetched first
}

void TForm1::WebCopy1CopyCancel()
{
    m_state.AutoDownload = false;
    m_state.DownloadDone = true;
}

void TForm1::WebCopy1RunEnded()
{
    QString message;
    if (const std::optional<PreviewOutcome> preview = m_preview.finish(*WebCopy1))
        showPreview(*preview);
    else
        message = reportDownloadRun();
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

QString TForm1::reportDownloadRun()
{
    RunReport report = m_runReport;
    report.when = m_env.services.now();
    report.cancelled = WebCopy1->wasCancelled();
    report.queued = WebCopy1->Items.count();
    addResults(report, WebCopy1->results());
    logRun(report);
    if (m_runFromChain) {
        m_runFromChain = false;
        m_chain->dayDone(dayOutcomeOf(report));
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

void TForm1::WebBrowser1NavigateError(const QString &, int status)
{
    // The automatic run stops when the card or yesterday's folder cannot be listed; the status
    // line says why, once per run.
    // The return page after a day listing is not looked at, whatever it answers.
    if (!m_state.AutoDownload || WebCopy1->isRunning() || m_state.SkipNextComplete)
        return;
    if (!m_autoChainReported) {
        m_autoChainReported = true;
        logRun(indexFailureReport(status));
    }
    // After the report: the run may go on with the next day or camera.
    m_chain->indexFailed(status);
}

RunReport TForm1::indexFailureReport(int status) const
{
    RunReport report;
    report.when = m_env.services.now();
    report.camera = cameraWithoutCredentials(m_state.CamUrl);
    report.day = m_chain->currentDay();
    report.automatic = true;
    report.note = indexFailureNote(status);
    return report;
}

void TForm1::AutoStart_CheckBoxClick(QObject *Sender)
{
    if (Sender == AutoStart_CheckBox)
        return; // a click acts at the next activation
    if (AutoStart_CheckBox->isChecked())
        AutoStart_Timer->start();
    else
        AutoStart_Timer->stop();
}

void TForm1::AutoStart_TimerTimer()
{
    m_chain->autoStartTick();
}

void TForm1::AutoSave_AdvGlowButtonClick(QObject *Sender)
{
    wireDownload();
    m_autoChainReported = false;
    m_chain->beginAutoRun(autoRunPlan());
    ShowSD_AdvGlowButtonClick(Sender);
}

AutoRunPlan TForm1::autoRunPlan() const
{
    AutoRunPlan plan;
    plan.catchUp = CatchUp_CheckBox->isChecked();
    plan.lastDay = m_state.LastAutoDay;
    if (AllCameras_CheckBox->isChecked())
        plan.cameras = listedCameras();
    if (plan.cameras.isEmpty())
        plan.cameras.push_back(typedCamera());
    return plan;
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
    if (m_closeAfterRun && !WebCopy1->isRunning()) {
        // The last day had nothing new, but an earlier one stored files.
        m_closeAfterRun = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TForm1::Timer2Timer()
{
    m_chain->dayTimerTick();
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
