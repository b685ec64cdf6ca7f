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
#include "media/activity.h"
#include "messages.h"
#include "notify.h"
#include "video/convert.h"
#include "videoconvert.h"
#include "widgets/checklist.h"
#include "widgets/downloaddialog.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QThreadPool>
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
        m_autoTotals.add(report);
        // The day folders that got files, whose events the notification names.
        if (report.stored > 0) {
            const QString base =
                downloadplan::cameraFolder(autoRunSetup().saveDir, m_chain->currentCamera().folder);
            for (const QString &day : report.day.split(QLatin1Char(','), Qt::SkipEmptyParts))
                m_autoDayFolders << QDir(base).filePath(day);
        }
    }
}

void TForm1::Download_AdvGlowButtonClick(QObject *)
{
    wireDownload();
    WebCopy1->ShowDialog = true;
    QString saveDir;
    if (!Save_DirectoryEdit->text().trimmed().isEmpty()) {
        Save_DirectoryEdit->setText(withTrailingSeparator(Save_DirectoryEdit->text()));
        saveDir = resolvedFolder(Save_DirectoryEdit->text());
    }
    const DayRun::Start how = m_dayRun->start(typedCamera(), saveDir);
    if (how != DayRun::Start::Busy && !m_dayRun->lastDayFolder().isEmpty())
        m_state.DayFolder = m_dayRun->lastDayFolder();
    if (how != DayRun::Start::Started)
        return;
    // The gallery follows the last queued folder; set once, as it refills on a change. The
    // run makes the folder: until then it is not missing.
    if (!m_dayRun->showDir().isEmpty()) {
        m_state.ShowDir = m_dayRun->showDir();
        PC_DirectoryEdit->setText(m_state.ShowDir);
    }
    if (m_galleryStatusShown && !QFileInfo::exists(resolvedFolder(m_state.ShowDir))) {
        statusBar()->clearMessage();
        m_galleryStatusShown = false;
    }
    updateDownloadButton();
}

void TForm1::dayRunEnded(const RunReport &report, DayRun::Start how)
{
    if (how == DayRun::Start::Started && !m_dayRun->showDir().isEmpty() &&
        m_state.ShowDir != m_dayRun->showDir()) {
        // The walk added files of another day folder after the start.
        m_state.ShowDir = m_dayRun->showDir();
        PC_DirectoryEdit->setText(m_state.ShowDir);
    }
    const bool byHand = !report.automatic;
    logRun(report);
    if (how == DayRun::Start::NoSaveFolder && byHand)
        Messages::inform(
            this, QStringLiteral("Kein Speicherverzeichnis angegeben, es wurde nichts geladen."));
    if (byHand && (how == DayRun::Start::NothingNew ||
                   (how == DayRun::Start::Started && report.queued == 0 && !report.cancelled)))
        Messages::inform(this, QStringLiteral("Keine neuen Dateien in dieser Zeit!"));
    if (how != DayRun::Start::Started)
        return;
    const QString message = byHand ? failureMessage(report) : QString(); // empty: all stored
    if (byHand && message.isEmpty() && !report.cancelled && report.queued > 0)
        tellHandRunEnd(report);
    updateDownloadButton();
    closeOrTellAfterRun(message);
}

runplan::Camera TForm1::typedCamera() const
{
    return {IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text(), {}};
}

QVector<downloadplan::PlanLine> TForm1::planLines() const
{
    QVector<downloadplan::PlanLine> lines;
    lines.reserve(HTMLCheckList1->count());
    for (int i = 0; i < HTMLCheckList1->count(); ++i) {
        const QString text = HTMLCheckList1->itemText(i);
        const auto listed = m_listedBytes.value(text, {-1, -1});
        lines.push_back({text, HTMLCheckList1->isChecked(i), listed.first, listed.second});
    }
    return lines;
}

void TForm1::WebCopy1FileDone(int)
{
    if (Fini_AdvOfficeCheckBox->isChecked())
        m_closeAfterRun = true; // the rest of the queue is fetched first
}

void TForm1::WebCopy1CopyCancel()
{
    m_chain->downloadCancelled();
}

QString TForm1::settingsFileNow() const
{
    return QFileInfo::exists(m_env.settingsPath) ? m_env.settingsPath : m_env.settingsToRead();
}

bool TForm1::settingsWritableNow()
{
    if (m_settingsUnreadable)
        return false;
    // The user's own file starts as a copy of the one beside the program, theirs to write.
    const QString problem = settings::prepareUserCopy(m_env.settingsPath, m_env.settingsToRead());
    if (problem.isEmpty())
        return true;
    tellSettingsUnsaved(problem);
    return false;
}

void TForm1::tellSettingsUnsaved(const QString &problem)
{
    // A permanent part of the status line, which the run's own messages do not overwrite, and
    // a line in the run log for the run nobody watched.
    const QString text =
        problem + QStringLiteral(" Der Tag des automatischen Downloads wird nicht gespeichert.");
    auto *label = statusBar()->findChild<QLabel *>(QStringLiteral("SettingsUnsaved"));
    if (!label) {
        label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("SettingsUnsaved"));
        statusBar()->addPermanentWidget(label);
    }
    if (label->text() != text) {
        label->setText(text);
        appendRunLog(runLogPath(),
                     m_env.services.now().toString(Qt::ISODate) + QLatin1Char('\t') + text);
    }
}

QString TForm1::unwrittenSettings() const
{
    return QStringLiteral("Die Einstellungen konnten nicht geschrieben werden: %1")
        .arg(QDir::toNativeSeparators(m_env.settingsPath));
}

void TForm1::storeLastAutoDay(const QString &day)
{
    if (day == m_state.LastAutoDay)
        return;
    m_state.LastAutoDay = day;
    // Written at once, as the run without a window does, so that a hard end after a completed
    // day keeps it; the rest of the settings waits for the close.
    if (settingsWritableNow() &&
        !settings::writeKey(m_env.settingsPath, settings::Id::LastAutoDay, day))
        tellSettingsUnsaved(unwrittenSettings());
}

void TForm1::storeCameraDay(const QString &folder, const QString &day)
{
    if (settingsWritableNow() && !settings::writeCameraDay(m_env.settingsPath, folder, day))
        tellSettingsUnsaved(unwrittenSettings());
}

void TForm1::WebCopy1RunEnded()
{
    if (const std::optional<PreviewOutcome> preview = m_preview.finish(*WebCopy1)) {
        showPreview(*preview);
        closeOrTellAfterRun({});
    }
    updateDownloadButton();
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
    if (!m_downloadWired || !m_dayRun->isRunning())
        return;
    // The files under way are dropped with the download; nothing of the run reports again.
    logRun(m_dayRun->cutShort());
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
    m_chain->armAutoStart(AutoStart_CheckBox->isChecked());
}

void TForm1::AutoSave_AdvGlowButtonClick(QObject *Sender)
{
    wireDownload();
    const runplan::Setup setup = autoRunSetup();
    if (!m_chain->beginAutoRun(setup.plan))
        return; // one run at a time; the running one goes on
    m_autoTotals = {};
    m_autoDayFolders.clear();
    m_chain->setHourWindow(setup.timeVon, setup.timeBis);
    ShowSD_AdvGlowButtonClick(Sender);
}

runplan::Setup TForm1::autoRunSetup() const
{
    // The same rule as the run without a window, from what the controls would store.
    settings::Values values;
    for (int i = 0; i < settings::kCount; ++i)
        values[i] = currentSetting(settings::Id(i));
    runplan::Setup setup = runplan::setupFromSettings(values, m_env.exeDir);
    if (AllCameras_CheckBox->isChecked()) {
        setup.plan.cameras = listedCameras();
        runplan::applyCameraDays(setup.plan, settings::readCameraDays(settingsFileNow()));
    }
    if (setup.plan.cameras.isEmpty())
        setup.plan.cameras.push_back(typedCamera());
    return setup;
}

QList<runplan::Camera> TForm1::listedCameras() const
{
    return runplan::listedCameras(Url_view->rows());
}

void TForm1::openAutoCamera()
{
    const runplan::Camera camera = m_chain->currentCamera();
    WebCopy1->ProxyUserID = camera.user;
    WebCopy1->ProxyPassword = camera.password;
    m_chain->openCard(composeCamUrl(camera.address, camera.user, camera.password));
}

void TForm1::autoRunFinished(const QString &lastDay)
{
    storeLastAutoDay(lastDay);
    // With "Fini" the window goes: the desktop tells how the run went.
    if (Fini_AdvOfficeCheckBox->isChecked()) {
        desktopnotify::Note note =
            desktopnotify::runNote(m_autoTotals.stored, m_autoTotals.queued, m_autoTotals.failed,
                                   m_autoTotals.firstFailure);
        desktopnotify::addPlace(note, m_autoTotals.days, m_autoTotals.cameras,
                                resolvedFolder(Save_DirectoryEdit->text()));
        // The window closes after this: the run's days are scored now, from the cache where
        // they were seen before. The video module is loaded here on this thread, not by the
        // first worker that meets a video: a library loaded from a worker while others start
        // and end hung the Windows program under Wine. On the shared pool, as no thread of a
        // pool of its own need end here.
        video::available();
        desktopnotify::addEvents(
            note, activity::eventStarts(
                      m_autoDayFolders,
                      m_env.cacheDir.isEmpty() ? activity::defaultCacheDir() : m_env.cacheDir,
                      Sensitivity_Slider->value(), QThreadPool::globalInstance()));
        desktopnotify::send(note, this);
    }
    if (m_chain->stalledOut() && m_dayRun->isRunning())
        logRun(m_dayRun->cutShort()); // nothing of a stalled run goes on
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

void TForm1::tellHandRunEnd(const RunReport &report)
{
    QStringList parts;
    parts << (report.stored == 1 ? QStringLiteral("1 Datei geladen")
                                 : QStringLiteral("%1 Dateien geladen").arg(report.stored));
    if (const int left = m_dayRun->tickedNotTaken())
        parts << (left == 1 ? QStringLiteral("1 angehakte Datei nicht geladen")
                            : QStringLiteral("%1 angehakte Dateien nicht geladen").arg(left));
    statusBar()->showMessage(parts.join(QStringLiteral(", ")));
}
