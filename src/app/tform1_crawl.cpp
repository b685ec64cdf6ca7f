// Browsing the SD card and collecting one day's files into the selection list.
#include "tform1.h"

#include "camera/camurl.h"
#include "camera/checklist.h"
#include "camera/listing.h"
#include "camera/listingbrowser.h"
#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "media/pictureview.h"
#include "media/thumbnailview.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>

#include <optional>

namespace
{

// Enabling a running timer leaves its current interval running, as a timer's enabled flag does.
void enable(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}

} // namespace

void TForm1::ShowSD_AdvGlowButtonClick(QObject *Sender)
{
    if (Sender == ShowSD_AdvGlowButton) {
        m_state.AutoDownload = false;
        m_state.AutoSavePending = false;
    }
    Cont_Timer->stop();
    {
        // Unticking from code is not a click.
        const QSignalBlocker block(Cont_CheckBox);
        Cont_CheckBox->setChecked(false);
    }
    m_state.LiveView = false;

    Url_view->hide();
    Step_SpinEdit->setMinimum(2);
    Next_Panel->show();
    ImageEnMView1->hide();
    AdvPanel1->hide();
    ImageEnView1->hide();
    Panel1->show();

    WebCopy1->ProxyUserID = User_AdvEdit->text();
    WebCopy1->ProxyPassword = PW_AdvEdit->text();
    m_state.CamUrl = composeCamUrl(IPURL_AdvEdit->text(), User_AdvEdit->text(), PW_AdvEdit->text());
    if (!m_state.CamUrl.contains(QLatin1String("/sd")))
        m_state.CamUrl += QLatin1String("/sd");
    m_state.SkipNextComplete = false;
    WebBrowser1->navigate(m_state.CamUrl);
    UserData();
}

void TForm1::WebBrowser1DocumentComplete()
{
    m_state.DownloadDone = false;
    setPageLines({});
    const BusyCursor busy;
    const int a = listing::hourOf(m_state.TimeVon);
    const int b = listing::hourOf(m_state.TimeBis);
    QStringList lines;
    getHTMLCode(WebBrowser1, lines);
    setPageLines(lines);
    m_state.JpgCount = 0;
    m_state.VideoCount = 0;
    if (m_state.SkipNextComplete)
        m_state.SkipNextComplete = false; // the page the index browser went back to
    else if (listing::isDayListing(lines))
        dayListingParse(a, b);
    if (m_state.AutoSavePending) {
        m_state.SkipNextComplete = false;
        enable(Timer2);
    }
}

void TForm1::dayListingParse(int a, int b)
{
    setFolderList({});
    HTMLCheckList1->Clear();
    QString text;
    getDocumentSource(WebBrowser1, text);
    listing::FolderFilter filter;
    filter.pictures = Jpg_CheckBox->isChecked();
    filter.videos = Video_checkbox->isChecked();
    filter.hourFrom = a;
    filter.hourTo = b;
    QStringList entries;
    for (const QString &entry : listing::dayFolders(text, filter))
        entries += listing::memoLines(entry); // Memo2 breaks lines at CR LF as well
    setFolderList(entries);
    m_state.FolderCursor = 0;
    enable(Timer1);
    // Without an earlier page there is nothing to go back to, and no return page to skip.
    if (WebBrowser1->goBack())
        m_state.SkipNextComplete = true;
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    SearchTime(this);
}

void TForm1::SearchTime(QObject *Sender)
{
    std::optional<BusyCursor> busy(std::in_place);
    if (m_state.FolderCursor < m_folderList.size()) {
        AdvPanel1->show();
        const QString entry = m_folderList.at(m_state.FolderCursor);
        ++m_state.FolderCursor;
        const QString path = listing::folderPath(entry);
        // An entry naming neither kind of folder opens nothing, and so ends the walk.
        if (!path.isEmpty()) {
            busy.reset();
            ImageEnView1->hide();
            ImageEnMView1->hide();
            WebBrowser2->navigate(m_state.CamUrl + path);
        }
    } else if (m_state.AutoDownload) {
        busy.reset();
        Download_AdvGlowButtonClick(Sender);
    }
}

void TForm1::WebBrowser2NavigateComplete2()
{
    if (!m_state.LiveView)
        AdvPanel1->hide();
}

void TForm1::WebBrowser2DocumentComplete()
{
    if (m_state.LiveView)
        return;
    const BusyCursor busy;
    listing::FileFilter filter;
    filter.step = stepValue();
    filter.pictures = Jpg_CheckBox->isChecked();
    filter.videos = Video_checkbox->isChecked();
    filter.timeVon = m_state.TimeVon;
    filter.timeBis = m_state.TimeBis;
    setPageLines({});
    QString text;
    getDocumentSource(WebBrowser2, text);
    const QStringList lines = listing::folderPageLines(text);
    setPageLines(lines);

    const listing::FileScan scan = listing::selectFiles(lines, filter);
    if (!scan.lastItemHour.isEmpty())
        m_state.ItemHour = scan.lastItemHour;
    for (const listing::FileItem &file : scan.files) {
        if (file.kind == listing::FileItem::Picture)
            ++m_state.JpgCount;
        else
            ++m_state.VideoCount;
        HTMLCheckList1->Add(file.path, true);
    }
    updateDownloadButton();
    Label1->setText(
        QStringLiteral("JPGs=%1,      Videos=%2").arg(m_state.JpgCount).arg(m_state.VideoCount));
    enable(Timer1);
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
    m_state.TimeVon = AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm:ss")).left(5);
}

void TForm1::AdvTimePickerDropDown2Change()
{
    // Setting a picker raises its change handler again; once the time stands, nothing changes.
    if (AdvTimePickerDropDown2->time() < AdvTimePickerDropDown1->time())
        AdvTimePickerDropDown2->setTime(AdvTimePickerDropDown1->time());
    const QString end = AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm:ss"));
    m_state.TimeBis = end.left(3) + QLatin1String("59");
    AdvTimePickerDropDown2->setTime(QTime(AdvTimePickerDropDown2->time().hour(), 59, 0));
}

bool TForm1::getHTMLCode(ListingBrowser *WebBrowser, QStringList &ACode)
{
    ACode.clear();
    if (!WebBrowser->hasDocument())
        return false;
    ACode += listing::memoLines(WebBrowser->documentSource());
    return true;
}

void TForm1::getDocumentSource(ListingBrowser *WebBrowser, QString &Text)
{
    Text.clear();
    if (WebBrowser->hasDocument())
        Text = WebBrowser->documentSource();
}

void TForm1::setPageLines(const QStringList &lines)
{
    m_pageLines = lines;
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm1::setFolderList(const QStringList &entries)
{
    m_folderList = entries;
    Memo2->setPlainText(entries.join(QLatin1Char('\n')));
}

void TForm1::HTMLCheckList1CheckClick(int)
{
    Download_AdvGlowButton->setEnabled(false);
    for (int i = 0; i < HTMLCheckList1->count(); ++i) {
        if (HTMLCheckList1->isChecked(i)) {
            Download_AdvGlowButton->setEnabled(!WebCopy1->isRunning()); // not during a run
            Show_AdvGlowButton->setEnabled(true);
        }
    }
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
