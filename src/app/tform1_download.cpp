// Downloading the ticked files, the camera-file preview and the automatic daily run.
#include "tform1.h"

#include "core/MyTools.h"
#include "core/camurl.h"
#include "core/crawlchain.h"
#include "widgets/checklist.h"
#include "widgets/downloaddialog.h"
#include "core/downloadplan.h"
#include "widgets/listingbrowser.h"
#include "core/runlog.h"
#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "widgets/pictureview.h"
#include "messages.h"
#include "videoconvert.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtGlobal>
#include <QScopeGuard>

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
    connect(WebCopy1, &WebCopy::itemFinished, this, &TForm1::WebCopy1ItemFinished);
    connect(WebCopy1, &WebCopy::runFinished, this, &TForm1::WebCopy1RunEnded);
    connect(WebBrowser1, &ListingBrowser::navigateError, this, &TForm1::WebBrowser1NavigateError);
}

void TForm1::updateDownloadButton()
{
    bool ticked = false;
    for (int i = 0; i < HTMLCheckList1->count() && !ticked; ++i)
        ticked = HTMLCheckList1->isChecked(i);
    // A press during a run would be refused without a word.
    Download_AdvGlowButton->setEnabled(ticked && !WebCopy1->isRunning());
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
    DayOutcome outcome = DayOutcome::Failed;
    auto dayEnded = qScopeGuard([&] {
        if (chainDay)
            m_chain->dayDone(outcome);
    });
    if (WebCopy1->isRunning()) {
        // One queue: a second run is refused rather than replacing the running one.
        m_state.AutoDownload = false;
        return;
    }
    wireDownload();
    const AutoCamera camera =
        chainDay ? m_chain->currentCamera()
                 : AutoCamera{IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text(), {}};
    const QString camUrl = composeCamUrl(camera.address, camera.user, camera.password);
    RunReport report;
    report.when = m_env.services.now();
    report.camera = cameraWithoutCredentials(camUrl);
    report.automatic = m_state.AutoDownload;
    if (report.automatic)
        report.day = m_chain->currentDay();
    if (Save_DirectoryEdit->text().trimmed().isEmpty()) {
        // An empty folder would become the root of the file system.
        const QString text =
            QStringLiteral("Kein Speicherverzeichnis angegeben, es wurde nichts geladen.");
        if (!m_state.AutoDownload)
            Messages::inform(this, text);
        report.note = QStringLiteral("kein Speicherverzeichnis angegeben");
        logRun(report);
        m_state.AutoDownload = false;
        return;
    }
    m_state.DownloadDone = false;
    WebCopy1->Items.Clear();
    WebCopy1->ShowDialog = true;
    const QString saveDir = withTrailingSeparator(Save_DirectoryEdit->text());
    Save_DirectoryEdit->setText(saveDir);

    QVector<PlanLine> lines;
    lines.reserve(HTMLCheckList1->count());
    for (int i = 0; i < HTMLCheckList1->count(); ++i)
        lines.push_back({HTMLCheckList1->itemText(i), HTMLCheckList1->isChecked(i)});
    // Each camera of an all-cameras run has a folder of its own below the save folder.
    QString target = resolvedFolder(saveDir);
    if (!camera.folder.isEmpty())
        target = withTrailingSeparator(QDir(target).filePath(camera.folder));
    const DownloadPlan plan = planDownload(lines, target, camera.address);
    if (plan.anyTicked) {
        WebCopy1->ProxyUserID = camera.user;
        WebCopy1->ProxyPassword = camera.password;
    }
    // Only the camera's own address is fetched from, whatever a listing names.
    WebCopy1->setCameraUrl(camUrl);
    if (!plan.lastDayFolder.isEmpty())
        m_state.DayFolder = plan.lastDayFolder;
    QStringList days;
    for (const PlannedFile &f : plan.files) {
        // The day folder is made when its first file arrives (WebCopy does it), so that a
        // refused run leaves no empty folder that looks like a saved day.
        WebCopyItem &item = WebCopy1->Items.Add();
        item.URL = f.url;
        item.TargetDir = f.targetDir;
        m_state.ShowDir = f.targetDir;
        if (!days.contains(f.dayFolder))
            days << f.dayFolder;
    }
    if (!report.automatic)
        report.day = days.isEmpty() ? plan.lastDayFolder : days.join(QLatin1Char(','));

    if (WebCopy1->Items.count() > 0) {
        // The gallery follows the last queued folder; set once, as it refills on a change.
        PC_DirectoryEdit->setText(m_state.ShowDir);
        m_previewRun = false;
        m_runAutomatic = report.automatic;
        m_runDays = report.day;
        m_runCamera = report.camera;
        m_runFromChain = chainDay;
        Download_AdvGlowButton->setEnabled(false);
        WebCopy1->ThreadExecute();
        if (chainDay)
            dayEnded.dismiss(); // the run's end tells the chain
    } else {
        if (!m_state.AutoDownload)
            Messages::inform(this, QStringLiteral("Keine neuen Dateien in dieser Zeit!"));
        logRun(report);
        outcome = DayOutcome::Stored; // nothing new is a complete day
    }
    m_state.AutoDownload = false;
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

void TForm1::WebCopy1ItemFinished(int, bool stored)
{
    if (m_previewRun)
        m_previewStored = stored;
}

void TForm1::WebCopy1RunEnded()
{
    const bool previewEnded = m_previewRun;
    if (m_previewRun) {
        m_previewRun = false;
        if (m_previewStored) {
            if (m_previewVideo) {
                ImageEnView1->setImage(videoPlaceholder(m_previewName, ImageEnView1->size()));
                showFirstFrame(ImageEnView1, m_previewFile); // replaces it when decodable
            } else {
                // Decoded off the GUI thread; a file that is no picture shows its name.
                ImageEnView1->showFile(m_previewFile);
            }
        }
        // A failed fetch leaves the view as it was.
        ImageEnView1->setVisible(true);
        ImageEnView1->update();
    }
    QString message;
    if (!previewEnded) {
        RunReport report;
        report.when = m_env.services.now();
        report.camera = m_runCamera;
        report.day = m_runDays;
        report.automatic = m_runAutomatic;
        report.cancelled = WebCopy1->wasCancelled();
        report.queued = WebCopy1->Items.count();
        for (const WebCopyResult &r : WebCopy1->results()) {
            if (r.stored())
                ++report.stored;
            else
                report.failures.push_back({r.name, r.reason()});
        }
        logRun(report);
        if (!report.automatic)
            message = failureMessage(report); // empty when every file was stored
        if (m_runFromChain) {
            m_runFromChain = false;
            m_chain->dayDone(report.cancelled           ? DayOutcome::Cancelled
                             : report.failures.isEmpty() ? DayOutcome::Stored
                                                         : DayOutcome::Failed);
        }
    }
    updateDownloadButton();
    // "Fini" waits for the unattended run's last day; its end closes the window then.
    const bool close = m_closeAfterRun && !m_chain->autoRunActive();
    if (close)
        m_closeAfterRun = false;
    if (close || !message.isEmpty()) {
        // From the event loop, after every handler of the run's end has run and the progress
        // dialog has gone; the message is read before "Fini" closes the window.
        QTimer::singleShot(0, this, [this, message, close] {
            if (!message.isEmpty())
                Messages::inform(this, message);
            if (close)
                this->close();
        });
    }
}

void TForm1::WebBrowser1NavigateError(const QString &, int status)
{
    // The automatic run stops when the card or yesterday's folder cannot be listed; the status
    // line says why, once per run.
    // The return page after a day listing is not looked at, whatever it answers.
    if (!m_state.AutoDownload || WebCopy1->isRunning() || m_state.SkipNextComplete)
        return;
    const bool report_ = !m_autoChainReported;
    m_autoChainReported = true;
    RunReport report;
    report.when = m_env.services.now();
    report.camera = cameraWithoutCredentials(m_state.CamUrl);
    report.day = m_chain->currentDay();
    report.automatic = true;
    if (status == 0)
        report.note = QStringLiteral("Kamera nicht erreichbar");
    else if (status == 401)
        report.note = QStringLiteral("Anmeldung abgelehnt (401)");
    else if (status == 404)
        report.note = QStringLiteral("kein Ordner für diesen Tag");
    else
        report.note = QStringLiteral("Kamera meldet %1").arg(status);
    if (report_)
        logRun(report);
    // After the report: the run may go on with the next day or camera.
    m_chain->indexFailed(status);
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
    if (AllCameras_CheckBox->isChecked()) {
        const CameraRows rows = Url_view->rows();
        QStringList folders;
        for (int r = 1; r < rows.size(); ++r) {
            const QStringList &row = rows.at(r);
            const QString address = row.value(cameralist::kAddressColumn).trimmed();
            if (address.isEmpty())
                continue;
            QString folder = autorun::cameraFolderName(address);
            if (folders.contains(folder))
                continue; // the same camera twice
            folders << folder;
            plan.cameras.push_back({address, row.value(cameralist::kUserColumn),
                                    row.value(cameralist::kPasswordColumn), folder});
        }
    }
    if (plan.cameras.isEmpty())
        plan.cameras.push_back(
            {IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text(), QString()});
    return plan;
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
    auto advance = [this, n] {
        if (++m_state.ListCursor >= n)
            m_state.ListCursor = 1; // after the last line the preview goes on with the second
    };
    advance();
    BusyCursor busy;
    // One pass over the lines the preview steps through (1 to the last, or 0 to the last
    // when it starts at 0).
    for (int looked = 1; looked < n && !HTMLCheckList1->isChecked(m_state.ListCursor); ++looked)
        advance();
    if (!HTMLCheckList1->isChecked(m_state.ListCursor))
        return;

    wireDownload();
    const QString line = HTMLCheckList1->itemText(m_state.ListCursor);
    m_previewVideo = isVideoLine(line);
    m_previewName = fileNameOf(line);
    const QString target =
        m_previewVideo ? QStringLiteral("Vizmora.avi") : QStringLiteral("Vizmora.jpg");
    WebCopy1->ShowDialog = false;
    WebCopy1->setCameraUrl(
        composeCamUrl(IPURL_AdvEdit->text(), WebCopy1->ProxyUserID, WebCopy1->ProxyPassword));
    WebCopy1->Items.Clear();
    WebCopyItem &item = WebCopy1->Items.Add();
    item.URL = fileUrl(IPURL_AdvEdit->text(), line);
    item.TargetDir = m_env.dataDir;
    item.TargetFilename = target;
    m_previewFile = QDir(m_env.dataDir).filePath(target);
    m_previewStored = false;
    m_previewRun = true;
    Download_AdvGlowButton->setEnabled(false);
    WebCopy1->ThreadExecute();
}
