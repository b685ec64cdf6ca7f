// Browsing the SD card and collecting one day's files into the selection list.
#include "tform1.h"

#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "core/cameralist.h"
#include "core/camurl.h"
#include "core/crawlchain.h"
#include "core/listing.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>

void TForm1::ShowSD_AdvGlowButtonClick(QObject *Sender)
{
    if (Sender == ShowSD_AdvGlowButton)
        m_chain->cancelAutoRun(); // the walk goes on, nothing follows it
    stopSlideshowQuietly();
    showCardPanels();
    if (m_chain->autoRunActive())
        openAutoCamera();
    else
        openTypedCamera();
    // Recorded once the card has answered: a mistyped password must not replace a working one.
    m_recordOnAnswer = typedCamera();
}

void TForm1::showCardPanels()
{
    Url_view->hide();
    Step_SpinEdit->setMinimum(2);
    Next_Panel->show();
    ImageEnMView1->hide();
    AdvPanel1->hide();
    ImageEnView1->hide();
    Panel1->show();
}

void TForm1::openTypedCamera()
{
    WebCopy1->ProxyUserID = User_AdvEdit->text();
    WebCopy1->ProxyPassword = PW_AdvEdit->text();
    m_chain->openCard(
        composeCamUrl(IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text()));
}

void TForm1::wireChain()
{
    connect(m_chain, &CrawlChain::pageLinesChanged, this, &TForm1::showPageLines);
    connect(m_chain, &CrawlChain::folderListChanged, this, &TForm1::showFolderList);
    connect(m_chain, &CrawlChain::dayListingFound, HTMLCheckList1, &CheckList::Clear);
    connect(m_chain, &CrawlChain::dayListingFound, this, [this] { m_listedBytes.clear(); });
    connect(m_chain, &CrawlChain::folderOpening, AdvPanel1, &QWidget::show);
    connect(m_chain, &CrawlChain::folderNavigating, this, [this] {
        ImageEnView1->hide();
        ImageEnMView1->hide();
    });
    connect(m_chain, &CrawlChain::filesFound, this, &TForm1::addFoundFiles);
    connect(m_chain, &CrawlChain::downloadDue, this, [this] { Download_AdvGlowButtonClick(this); });
    connect(m_chain, &CrawlChain::autoRunDue, this,
            [this] { AutoSave_AdvGlowButtonClick(m_chain); }); // as the start timer
    connect(m_chain, &CrawlChain::cameraDue, this, &TForm1::openAutoCamera);
    connect(m_chain, &CrawlChain::runReport, this, &TForm1::logRun);
    connect(m_chain, &CrawlChain::lastDayAdvanced, this, &TForm1::storeLastAutoDay);
    connect(m_chain, &CrawlChain::cameraDayAdvanced, this, &TForm1::storeCameraDay);
    connect(m_chain, &CrawlChain::autoRunFinished, this, &TForm1::autoRunFinished);
    connect(m_chain, &CrawlChain::walkProgress, this, &TForm1::walkStep);
    connect(m_chain, &CrawlChain::walkEnded, this, &TForm1::walkDone);
    connect(m_chain, &CrawlChain::cardAnswered, this, [this] {
        if (const std::optional<runplan::Camera> camera = std::exchange(m_recordOnAnswer, {})) {
            CameraRows rows = Url_view->rows();
            cameralist::recordCamera(rows, camera->address, camera->user, camera->password);
            Url_view->setRows(rows);
        }
    });
}

void TForm1::walkStep(int folder, int folders)
{
    HTMLCheckList1->setCursor(Qt::BusyCursor);
    statusBar()->showMessage(
        QStringLiteral("Suche in Ordner %1 von %2 …").arg(folder).arg(folders));
}

void TForm1::walkDone()
{
    HTMLCheckList1->unsetCursor();
    QStringList parts;
    const auto &failures = m_chain->folderFailures();
    const QStringList &skipped = m_chain->skippedRows();
    if (!failures.isEmpty()) {
        QStringList names;
        for (const auto &failure : failures)
            names << QStringLiteral("%1 (%2)").arg(failure.first, failure.second);
        parts << QStringLiteral("Ordner nicht lesbar, übersprungen: %1")
                     .arg(names.join(QStringLiteral(", ")));
    }
    if (!skipped.isEmpty())
        parts << QStringLiteral("Zeilen ohne Ordner übersprungen: %1")
                     .arg(skipped.join(QStringLiteral(", ")));
    // The unattended run's day report names them in its own line.
    if (!parts.isEmpty() && !m_chain->autoRunActive()) {
        RunReport report = m_chain->dayReport();
        report.automatic = false;
        report.day = m_chain->walkedDay();
        report.note = failures.isEmpty() ? QStringLiteral("Zeilen ohne Ordner")
                                         : QStringLiteral("Ordner nicht lesbar");
        logRun(report);
    }
    // The step rule counts the lines of each folder page: a large step over short folders can
    // leave a day with files empty, which would look like a day without recordings.
    if (HTMLCheckList1->count() == 0 && m_chain->leftByStep() > 0)
        parts << QStringLiteral("Keine Datei genommen: Step %1 ließ alle %2 Dateien des Tages aus "
                                "(Step 1 nimmt jede)")
                     .arg(stepValue())
                     .arg(m_chain->leftByStep());
    if (!parts.isEmpty())
        statusBar()->showMessage(parts.join(QStringLiteral("; ")));
    else if (statusBar()->currentMessage().startsWith(QStringLiteral("Suche in Ordner")))
        statusBar()->clearMessage();
}

runplan::CrawlOptions TForm1::crawlOptions() const
{
    runplan::CrawlOptions options;
    options.pictures = Jpg_CheckBox->isChecked();
    options.videos = Video_checkbox->isChecked();
    options.step = stepValue();
    return options;
}

const QStringList &TForm1::folderList() const
{
    return m_chain->folderList();
}

const QStringList &TForm1::pageLines() const
{
    return m_chain->pageLines();
}

void TForm1::WebBrowser2NavigateComplete2()
{
    if (!m_chain->state().LiveView)
        AdvPanel1->hide();
}

void TForm1::addFoundFiles(const QList<listing::FileItem> &files, int jpgCount, int videoCount)
{
    for (const listing::FileItem &file : files) {
        HTMLCheckList1->Add(file.path, true);
        if (file.bytes >= 0)
            m_listedBytes.insert(file.path, {file.bytes, file.bytesSlack});
    }
    updateDownloadButton();
    Label1->setText(QStringLiteral("JPGs=%1,      Videos=%2").arg(jpgCount).arg(videoCount));
}

int TForm1::stepValue() const
{
    // An empty field would read as 0; every file then counts as a step.
    if (Step_AdvSpinEdit->cleanText().trimmed().isEmpty())
        return 1;
    return qMax(1, Step_AdvSpinEdit->value());
}

void TForm1::AdvTimePickerDropDown1Change()
{
    m_chain->setHourWindow(
        AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm:ss")).left(5),
        m_chain->state().TimeBis);
}

void TForm1::AdvTimePickerDropDown2Change()
{
    // Setting a picker raises its change handler again; once the time stands, nothing changes.
    if (AdvTimePickerDropDown2->time() < AdvTimePickerDropDown1->time())
        AdvTimePickerDropDown2->setTime(AdvTimePickerDropDown1->time());
    const QString end = AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm:ss"));
    m_chain->setHourWindow(m_chain->state().TimeVon, end.left(3) + QLatin1String("59"));
    AdvTimePickerDropDown2->setTime(QTime(AdvTimePickerDropDown2->time().hour(), 59, 0));
}

void TForm1::showPageLines(const QStringList &lines)
{
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm1::showFolderList(const QStringList &entries)
{
    Memo2->setPlainText(entries.join(QLatin1Char('\n')));
}

void TForm1::HTMLCheckList1CheckClick(int)
{
    updateDownloadButton();
    if (HTMLCheckList1->anyChecked())
        Show_AdvGlowButton->setEnabled(true);
}

void TForm1::HTMLCheckList1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers Shift, QPoint)
{
    m_state.ListCursor = HTMLCheckList1->currentIndex();
    if (m_state.ListCursor <= 0)
        return;
    if (Shift & Qt::ShiftModifier) {
        // The anchor may lie past the end of a newer, shorter list: only existing items.
        const int from = qMin(m_state.ListCursor, m_state.RangeAnchor);
        const int to =
            qMin(qMax(m_state.ListCursor, m_state.RangeAnchor), HTMLCheckList1->count() - 1);
        for (int i = from; i <= to; ++i)
            HTMLCheckList1->setChecked(i, true);
        HTMLCheckList1->setChecked(m_state.ListCursor, true);
    }
    m_state.RangeAnchor = m_state.ListCursor;
}

void TForm1::AdvOfficeCheckBox1Click()
{
    const bool ticked = AdvOfficeCheckBox1->isChecked();
    for (int i = 0; i < HTMLCheckList1->count(); ++i)
        HTMLCheckList1->setChecked(i, ticked);
}
