// The camera list and the live view.
#include "tform1.h"

#include "core/crawlchain.h"

#include "camera/webcopy.h"
#include "cameragrid.h"
#include "core/cameralist.h"
#include "core/camurl.h"
#include "core/liveview.h"
#include "core/processlist.h"
#include "messages.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

// Needs Url_view, so completeControls calls it after buildHiddenControls. A missing or zero-byte
// file ends it without a message, while a file that cannot be opened is reported; in both cases
// the grid keeps its rows.
void TForm1::LoadCameraList()
{
    const QString path = m_env.cameraListToRead();
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return; // the design content stays
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Messages::error(
            this, QStringLiteral("Die Kameraliste konnte nicht gelesen werden: %1").arg(path));
        return;
    }
    // A file with bytes but without any line (only a byte-order mark) is said to be empty; the
    // design content stays.
    if (const std::optional<CameraRows> rows = cameralist::decodeFile(file.readAll()))
        Url_view->setRows(cameralist::fromStored(*rows, &m_storedCameraPasswords));
    else
        Messages::error(this, QStringLiteral("File is empty"));
}

// Shows no message itself: each failure comes back as false, and telling the user is left to the
// caller.
bool TForm1::SaveCameraList()
{
    // Unchanged passwords keep their stored cells; without the data protection nothing typed
    // in this run is written in clear.
    const QByteArray bytes = cameralist::encodeFile(
        cameralist::toStored(Url_view->rows(), nullptr, m_storedCameraPasswords));
    // QSaveFile collects the bytes in a temporary file and replaces the target only in commit(),
    // so a failed or short write leaves the previous camera list as it was.
    QSaveFile file(m_env.cameraListPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// recordCamera works on a local set of rows, which then replaces the grid's rows as a whole. Only
// the grid changes here; the file follows when SaveCameraList runs.
void TForm1::UserData()
{
    CameraRows rows = Url_view->rows();
    cameralist::recordCamera(rows, IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text());
    Url_view->setRows(rows);
}

void TForm1::Url_viewClickCell(int ARow, int)
{
    m_state.GridRow = ARow;
}

void TForm1::Url_viewDblClickCell(int ARow, int)
{
    // Rows count from 1 here; a double click on row 0 or on no row (-1) leaves the three fields
    // alone.
    if (ARow < 1)
        return;
    IPURL_AdvEdit->setText(Url_view->cell(ARow, cameralist::kAddressColumn));
    User_AdvEdit->setText(Url_view->cell(ARow, cameralist::kUserColumn));
    PW_AdvEdit->setText(Url_view->cell(ARow, cameralist::kPasswordColumn));
}

// The row comes from m_state.GridRow, which Url_viewClickCell sets, and not from the mouse
// position.
void TForm1::Url_viewMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint)
{
    if (!cameralist::offersDeletion(m_state.GridRow, Button == Qt::RightButton))
        return;
    if (Messages::question(this, QStringLiteral("Soll der Eintrag gelöscht werden ?"),
                           QMessageBox::Yes) == QMessageBox::Yes) {
        // A negative result means that no row may go, even though the user agreed.
        const int row = cameralist::rowToDelete(m_state.GridRow, Url_view->rowCount());
        if (row >= 0)
            Url_view->removeRow(row);
    }
    Url_view->viewport()->update();
}

void TForm1::IPURL_AdvEditClick()
{
    Url_view->show();
}
void TForm1::User_AdvEditClick()
{
    Url_view->show();
}
void TForm1::PW_AdvEditClick()
{
    Url_view->show();
}
void TForm1::User_AdvEditExit()
{
    Url_view->hide();
}
void TForm1::PW_AdvEditExit()
{
    Url_view->hide();
}

// The camera is recorded and the panels are switched before the question about an open browser, so
// answering "No" only skips opening another browser view.
void TForm1::ShowCam_AdvGlowButtonClick(QObject *)
{
    stopSlideshowQuietly();
    showLivePanels();
    WebCopy1->ProxyUserID = User_AdvEdit->text();
    WebCopy1->ProxyPassword = PW_AdvEdit->text();
    m_chain->openLiveView(
        composeCamUrl(IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text()));
    UserData();
    if (browserListed() &&
        Messages::question(this,
                           QStringLiteral("Kamera Ansicht im Browser ist evtl. schon geöffnet ! "
                                          "Nochmal öffnen ?"),
                           QMessageBox::Yes) == QMessageBox::No)
        return;
    openLiveView(m_chain->state().CamUrl);
}

void TForm1::stopSlideshowQuietly()
{
    // Stopped by hand, because with the check box's signals blocked no handler runs that could do
    // it.
    Cont_Timer->stop();
    const QSignalBlocker quiet(Cont_CheckBox); // unticking from code runs no handler
    Cont_CheckBox->setChecked(false);
}

void TForm1::showLivePanels()
{
    Url_view->hide();
    // Next_Panel is a child of ImageEnView1 but is hidden on its own, so that it does not come
    // back by itself when the picture view is shown again.
    Next_Panel->hide();
    ImageEnMView1->hide();
    AdvPanel1->show();
    Panel1->hide();
    ImageEnView1->hide();
}

bool TForm1::browserListed()
{
    // One snapshot serves both the diagnosis list and the answer, so the two cannot disagree about
    // what was running.
    const std::vector<std::string> executables = m_env.services.runningExecutables();
    return browserRunning(showToolProcesses(executables), executables);
}

void TForm1::openLiveView(const QString &camUrl)
{
    if (!m_env.services.liveViewAsPage) {
        if (!m_env.services.shellOpen(camUrl, platform::ShowMode::Normal))
            browserNotFound();
        return;
    }
    // The browser gets a page that only this user can read, which sends it on to the camera;
    // the URL with the password stands in no command line.
    QString error;
    const QString page = liveview::writePrivatePage(liveViewFolder(), camUrl, &error);
    if (page.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("Kamera-Ansicht nicht geöffnet: %1").arg(error));
        return;
    }
    m_liveViewPages << page;
    // With this as the context object the timer is dropped if the window goes first; until then
    // the page stays listed in m_liveViewPages.
    QTimer::singleShot(m_env.liveViewPageLifetimeMs, this, [this, page] {
        QFile::remove(page);
        m_liveViewPages.removeAll(page);
    });
    if (!m_env.services.shellOpen(page, platform::ShowMode::Normal)) {
        // Nothing will read the page now, so it goes at once. The timer still fires later and then
        // finds neither file nor entry, which does no harm.
        QFile::remove(page);
        m_liveViewPages.removeAll(page);
        browserNotFound();
    }
}

QString TForm1::liveViewFolder() const
{
    return m_env.runtimeDir.isEmpty() ? liveview::privateFolder() : m_env.runtimeDir;
}

void TForm1::browserNotFound()
{
    statusBar()->showMessage(
        QStringLiteral("Kein Browser gefunden: die Kamera-Ansicht konnte nicht geöffnet werden."));
}
