// The local gallery, the slideshow and the retention cleanup.
#include "tform1.h"

#include "activityview.h"
#include "core/MyTools.h"

#include "cameragrid.h"
#include "controls.h"
#include "converter/launch.h"
#include "core/cleanup.h"
#include "core/galleryfiles.h"
#include "media/slideshow.h"
#include "messages.h"
#include "videoconvert.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QStatusBar>
#include <QTimer>

namespace
{

// A folder that is gone (a removed day folder, an unplugged drive) shows an empty strip and
// says so in the status line instead of stopping the activation.
void fillStrip(TForm1 &w, galleryfiles::GalleryFill fill, bool &statusShown)
{
    const QString dir = w.resolvedFolder(w.PC_DirectoryEdit->text());
    // Listed once, for the strip and the scores alike.
    const galleryfiles::StripFill filled = galleryfiles::stripFill(dir, fill);
    w.ImageEnMView1->fillWith(filled.files);
    w.activityView()->stripFilled(dir, filled.files);
    // Nothing will be selected, so nothing would replace the picture of the folder before.
    if (w.ImageEnMView1->count() == 0)
        w.ImageEnView1->clear();
    if (filled.listed) {
        // Files the strip cannot name are told, not left out without a word.
        const QStringList unnamed = galleryfiles::unnamedFiles(dir, fill);
        if (!unnamed.isEmpty()) {
            w.statusBar()->showMessage(QStringLiteral("Nicht gezeigt, der Name ist kein UTF-8: %1")
                                           .arg(unnamed.join(QStringLiteral(", "))));
            statusShown = true;
            return;
        }
        if (statusShown)
            w.statusBar()->clearMessage();
        statusShown = false;
        return;
    }
    w.statusBar()->showMessage(filled.status);
    statusShown = true;
}

// Tells whether the path is free now, not whether this call deleted the file. The deletion is
// tried first and the disk is looked at only after a failure, so a file that vanished in between
// still counts as gone.
bool deletedOrGone(const QString &path)
{
    if (QFile::remove(path))
        return true;
    // exists() follows a link, so a link whose target is missing reads as not existing.
    // isSymLink() catches that case: the link itself is still there and counts as not deleted.
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink(); // someone else was quicker
}

} // namespace

void TForm1::Show_AdvGlowButtonClick(QObject *)
{
    Url_view->hide();
    AdvPanel1->hide();
    // The card's page stays loaded, but nothing of it is live under the gallery: no timeline
    // behind the strip's options, no hidden link that Tab stops on and Return would open.
    Panel1->hide();
    Step_SpinEdit->setMinimum(1);
    Next_Panel->show();
    ImageEnMView1->show();
    ImageEnView1->show();
    ImageEnMView1->Clear();
    fillStrip(*this, galleryfiles::GalleryFill::PicturesAndVideos, m_galleryStatusShown);
    ImageEnMView1->selectItem(0);
    ImageEnMView1->scrollItemToTop(0);
}

// Empties and refills the strip, then starts again at the first item. The check box handler and
// refillAfterConversion call it too, so a refill also loses the selection and the place in the
// strip.
void TForm1::PC_DirectoryEditChange()
{
    ImageEnMView1->Clear();
    // While the window is being built the strip is only emptied: no listing, no status message and
    // no folder watch.
    if (m_constructing)
        return;
    fillStrip(*this,
              NoVideos_AdvOfficeCheckBox->isChecked() ? galleryfiles::GalleryFill::AllPictures
                                                      : galleryfiles::GalleryFill::GalleryMask,
              m_galleryStatusShown);
    ImageEnMView1->deselectItem(-1);
    ImageEnMView1->selectItem(0);
    ImageEnMView1->scrollItemToTop(0);
    // ViewIndex counts from 1 while the strip's rows count from 0, so 1 stands for row 0.
    m_state.ViewIndex = 1;
    watchGalleryFolder();
}

void TForm1::refillAfterConversion()
{
    // The new .mp4 files show up without a manual refill.
    if (ImageEnMView1->isVisibleTo(this) || ImageEnMView1->count() > 0)
        PC_DirectoryEditChange();
}

void TForm1::NoVideos_AdvOfficeCheckBoxClick()
{
    PC_DirectoryEditChange();
}

void TForm1::ImageEnMView1ImageSelect(int index)
{
    m_state.ViewIndex = index + 1;
}

bool TForm1::vendorPlayerRuns() const
{
    // A player that cannot run here (no Wine) counts as absent: the file opens as any other.
    const bool playerThere = QFileInfo(galleryfiles::playerPath(m_state.ExeDir)).isFile();
    return !converter::vendorProgramToStart(m_state.ExeDir.toStdString(), "QvPlayer.exe",
                                            playerThere, m_env.services.exeRunner,
                                            converter::VendorLookup::ProgramFolder)
                .empty();
}

void TForm1::ImageEnMView1DblClick()
{
    // Back from the one-based ViewIndex to the row: with ViewIndex 3 the file of row 2 is opened.
    const QString path = ImageEnMView1->fileName(m_state.ViewIndex - 1);
    const bool playerRuns = vendorPlayerRuns();
    // Without the vendor's player a camera video plays in the picture view; so does a
    // converted .mp4.
    const QString ext = QFileInfo(path).suffix().toLower();
    // An .mp4 is tried in the picture view even when the player runs, a .264 only when it does
    // not. If playInView returns false, the file goes on to the outside programs below.
    if (((ext == QLatin1String("264") && !playerRuns) || ext == QLatin1String("mp4")) &&
        playInView(ImageEnView1, path))
        return;
    const galleryfiles::OpenCommand cmd =
        galleryfiles::openCommandFor(path, m_state.ExeDir, playerRuns);
    // A program to start goes before a target for the shell. If the command names neither, the
    // double click does nothing.
    if (!cmd.program.isEmpty())
        m_env.services.startProgram(cmd.program, cmd.argument, platform::ShowMode::Normal);
    else if (!cmd.target.isEmpty())
        m_env.services.shellOpen(cmd.target, platform::ShowMode::Normal);
}

// Deletes the selected files from the disk and returns the paths that are still there, in native
// form for the message. It asks nothing; the question is put by BitBtn1Click.
QStringList TForm1::deleteSelectedFiles()
{
    QList<int> gone;
    QStringList failed;
    bool shownGone = false;
    for (int row : ImageEnMView1->selectedRows()) {
        const QString path = ImageEnMView1->fileName(row);
        if (deletedOrGone(path)) {
            // Rows are only collected here and removed together after the loop. Taking out row 2
            // at once would turn row 3 into row 2, and the next fileName(3) would name the wrong
            // file.
            gone << row;
            shownGone = shownGone || path == ImageEnView1->fileName();
        } else {
            failed << QDir::toNativeSeparators(path);
        }
    }
    ImageEnMView1->removeItems(gone);
    // The picture view is emptied only if its own file is among those gone; otherwise the picture
    // stays.
    if (shownGone)
        ImageEnView1->clear();
    return failed;
}

void TForm1::BitBtn1Click()
{
    if (Messages::question(
            this, QStringLiteral("Sollen die selektierten Dateien jetzt gelöscht werden ?"),
            QMessageBox::No) != QMessageBox::Yes)
        return;
    const QStringList failed = deleteSelectedFiles();
    if (!failed.isEmpty())
        Messages::error(this, QStringLiteral("Diese Dateien konnten nicht gelöscht werden:\n%1")
                                  .arg(failed.join(QLatin1Char('\n'))));
}

// One step onward, shared by the button, a click on the picture and the slideshow timer. With the
// strip hidden it becomes a step of the live preview, which gets the Sender passed on.
void TForm1::Next_AdvGlowButtonClick(QObject *Sender)
{
    // isVisibleTo: the strip's own state, also while the window itself is not on screen.
    if (!ImageEnMView1->isVisibleTo(this)) {
        PreviewStep(Sender);
        return;
    }
    const GalleryStep step = galleryStep(m_state.ViewIndex, ImageEnMView1->count());
    ImageEnMView1->deselectItem(step.deselect);
    {
        BusyCursor busy;
        ImageEnMView1->selectItem(step.select);
        ImageEnMView1->scrollItemToTop(step.select);
    }
    // Stored after the selection, because ImageEnMView1ImageSelect writes ViewIndex as well and
    // the value worked out by galleryStep has to be the one that stays.
    m_state.ViewIndex = step.nextViewIndex;
}

void TForm1::ImageEnView1Click()
{
    Next_AdvGlowButtonClick(ImageEnView1);
}

// Ends the continuous run through its check box, whose handler stops the timer. The picture is
// hidden only when no strip is shown, as the gallery still needs it.
void TForm1::Fini_AdvGlowButtonClick(QObject *)
{
    Cont_CheckBox->setChecked(false);
    if (!ImageEnMView1->isVisibleTo(this))
        ImageEnView1->hide();
}

void TForm1::Cont_CheckBoxClick()
{
    if (Cont_CheckBox->isChecked())
        Cont_Timer->start();
    else
        Cont_Timer->stop();
}

void TForm1::Cont_TimerTimer()
{
    // The timer keeps running during a video and its ticks are skipped, so the next picture comes
    // with the first tick after the end, not at the very moment.
    if (videoPlaying(ImageEnView1))
        return; // the slideshow steps on once the video has ended
    Next_AdvGlowButtonClick(Cont_Timer);
}

void TForm1::Step_SpinEditChange()
{
    // The spin box holds seconds and the timer wants milliseconds: 5 becomes 5000.
    Cont_Timer->setInterval(Step_SpinEdit->value() * 1000);
}

void TForm1::Step_SpinEditDownClick()
{
    Step_SpinEdit->setMinimum(slideshowMinimum(ImageEnMView1->isVisibleTo(this)));
}

// Checks the folder before asking, so nobody confirms a cleanup that cannot run. A silent call
// gets neither the error box nor the question: a bad folder just yields false, a good one true.
bool TForm1::cleanupMayRun(const QString &saveDir, bool silent)
{
    // Never at a drive's root or wherever the program happens to run: only a real save folder.
    if (saveDir.trimmed().isEmpty() || !QFileInfo(saveDir).isAbsolute() ||
        !QFileInfo(saveDir).isDir()) {
        if (!silent)
            Messages::error(this,
                            QStringLiteral("Das Speicherverzeichnis \"%1\" wurde nicht gefunden, "
                                           "es wurde nichts gelöscht.")
                                .arg(QDir::toNativeSeparators(saveDir)));
        return false;
    }
    return silent ||
           Messages::question(
               this,
               QStringLiteral("Sollen Dateien die älter als %1 Tage sind jetzt gelöscht werden?")
                   .arg(Clear_AdvSpinEdit->value()),
               QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::ClearAfter_AdvOfficeCheckBoxClick(QObject *Sender)
{
    if (!ClearAfter_AdvOfficeCheckBox->isChecked())
        return;
    // The window itself as Sender marks a call without a user's click; it must not wait at a
    // message box.
    const bool silent = Sender == this;
    const QString typed = Save_DirectoryEdit->text();
    const QString saveDir = resolvedFolder(typed);
    if (!cleanupMayRun(saveDir, silent))
        return;
    // Only the separator is added to what the user typed; a relative entry stays relative in the
    // field. The cleanup below works on the resolved folder instead.
    if (withTrailingSeparator(typed) != typed)
        Save_DirectoryEdit->setText(withTrailingSeparator(typed));
    const cleanup::CleanupResult result = cleanup::cleanOldDayFolders(
        withTrailingSeparator(saveDir), Clear_AdvSpinEdit->value(), m_env.services.now().date());
    // The cutoff is kept after each cleanup that ran, even if it deleted nothing.
    m_state.ClearDate = result.cutoff;
    if (!silent)
        Messages::inform(this,
                         QStringLiteral("Alle %1 Dateien, älter als %2 Tage, wurden gelöscht!")
                             .arg(result.deleted)
                             .arg(Clear_AdvSpinEdit->value()));
}
