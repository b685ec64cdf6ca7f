// The window's controls: where each sits, its caption, hint and accessible name, and the
// reading order of the keyboard focus.
#include "tform1.h"

#include "activityview.h"
#include "anchors.h"
#include "camera/pageloader.h"
#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "core/crawlchain.h"
#include "videoconvert.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"
#include "widgets/timeline.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTimeEdit>
#include <QTimer>

#include <initializer_list>

namespace
{

// The client area at design size, and the smallest one at which no controls overlap: the right
// column keeps its size, the left area may narrow until the stepping panel meets the strip.
const QSize kDesignClient(884, 560);
// Everything beside the left area takes 884 - 544 = 340 pixels. The left area may shrink to 150
// for the strip plus 294 for the picture view, which makes 784 in all. The stepping panel is 286
// wide and ends 4 pixels before the right edge, so at that size it begins 294 - 4 - 286 = 4 pixels
// right of the strip.
const QSize kMinimumClient(884 - 544 + 150 + 294, 560);

// Captions, hints and the accessible name: screen readers read the caption or, without one,
// the hint.
template <typename W> W *named(W *w, const char *name, const QString &hint = {})
{
    // The object name is more than a label: settingControls() pairs settings with controls by it,
    // and findChild looks widgets up by it. Renaming a control here means changing those places
    // too.
    w->setObjectName(QString::fromLatin1(name));
    // An empty hint leaves tool tip and description unset, as for a control whose caption says
    // enough or whose hint follows later.
    if (!hint.isEmpty()) {
        w->setToolTip(hint);
        w->setAccessibleDescription(hint);
    }
    return w;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = named(new QPushButton(caption, parent), name, hint);
    b->setAccessibleName(caption);
    return b;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                    bool checked)
{
    // The starting state is set while the control is being made, before the window's handlers are
    // connected to it, so it counts as a default and not as a user's click.
    auto *c = named(new QCheckBox(caption, parent), name, hint);
    c->setChecked(checked);
    // Runs of blanks in a caption are layout, not text: "Dateien älter", a wide gap and "Tage
    // löschen" are read with single blanks. A caption of blanks only falls back to the hint.
    c->setAccessibleName(caption.simplified().isEmpty() ? hint : caption.simplified());
    return c;
}

// Gives the buddy the label's text as its accessible name, replacing an earlier one; a caller that
// wants another name must set it after this call. The label is returned so that the caller can
// place it.
QLabel *buddyLabel(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return l;
}

} // namespace

// The order of the steps matters. buildLeftArea makes the loaders that CrawlChain takes, and both
// areas must be filled before ActivityView gets their controls. DayRun in turn needs the chain and
// WebCopy1. The lists and listing views are left to buildHiddenControls.
void TForm1::buildControls()
{
    // Set before the controls exist, so that each takes it as it is made.
    setFont(QFont(QStringLiteral("Arial")));
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    client->resize(kDesignClient);
    auto *layout = new AnchorLayout(client, kDesignClient);

    LeftArea = new QWidget(client);
    LeftArea->setObjectName(QStringLiteral("LeftArea"));
    // Anchored on all four sides, so this area takes up whatever the window gains or loses in
    // size. At design size it ends at x = 552, 6 pixels before the right column.
    layout->place(LeftArea, QRect(8, 8, 544, 544),
                  AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    buildLeftArea();

    auto *right = new QWidget(client);
    // buildRightColumn and buildHiddenControls find the column by this name, so it must be set
    // before either runs.
    right->setObjectName(QStringLiteral("RightColumn"));
    // Without a left or bottom anchor the column keeps its 322 by 514 pixels and only follows the
    // right edge. That is why its children can have fixed positions.
    layout->place(right, QRect(558, 8, 322, 514), AnchorTop | AnchorRight);
    auto *buttons = new QWidget(client);
    buttons->setObjectName(QStringLiteral("ModeButtons"));
    // Held at the bottom edge, while the column above is held at the top: at design size 2 pixels
    // lie between them, and a taller window widens that gap.
    layout->place(buttons, QRect(558, 524, 322, 28), AnchorBottom | AnchorRight);

    Show_AdvGlowButton = button(buttons, "Show_AdvGlowButton", QStringLiteral("Show PC"),
                                QStringLiteral("Zeige Bilder und Videos auf PC"));
    Convert_AdvGlowButton = button(buttons, "Convert_AdvGlowButton", QStringLiteral("Convert .264"),
                                   QStringLiteral(".264 Videos in .mp4 oder .avi konvertieren"));
    ShowSD_AdvGlowButton = button(buttons, "ShowSD_AdvGlowButton", QStringLiteral("Show SD"),
                                  QStringLiteral("Zeige Dateien von Kamera SD-Card"));
    ShowCam_AdvGlowButton = button(buttons, "ShowCam_AdvGlowButton", QStringLiteral("Show Cam"),
                                   QStringLiteral("Anzeige Live Cam"));
    const QList<QPushButton *> row{Show_AdvGlowButton, Convert_AdvGlowButton, ShowSD_AdvGlowButton,
                                   ShowCam_AdvGlowButton};
    // A button every 81 pixels, each 79 wide, leaves gaps of 2. The fourth starts at 243 and ends
    // at 322, exactly the width of the container.
    for (int i = 0; i < row.size(); ++i)
        row[i]->setGeometry(i * 81, 0, 79, 28);

    buildRightColumn();
    // The braces fill the view's set of controls by position, so their order must match its
    // declaration. The sensitivity label has no member of its own and is looked up by the name
    // buildLeftArea gave it. A cache folder from the environment takes precedence over the default
    // one.
    m_activity = new ActivityView(
        {ImageEnMView1, ImageEnView1, DayTimeline, SDTimeline, EventsOnly_CheckBox,
         Sensitivity_Slider, findChild<QLabel *>(QStringLiteral("Sensitivity_Label")),
         HTMLCheckList1, AdvTimePickerDropDown1, AdvTimePickerDropDown2, &state()},
        m_env.cacheDir.isEmpty() ? activity::defaultCacheDir() : m_env.cacheDir, this);

    WebCopy1 = new WebCopy(this);
    WebCopy1->setObjectName(QStringLiteral("WebCopy1"));

    // Makes a timer owned by the window and sets its interval, but does not start it.
    auto timer = [this](const char *name, int ms) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        return t;
    };
    // The chain works on the two loaders, not on the listing views, so it can be made before those
    // views exist. The clock is passed as a function, so each query gets the present time from the
    // environment's services.
    m_chain = new CrawlChain(
        m_cardLoader, m_folderLoader, [this] { return m_env.services.now(); }, this);
    // The parses take the controls as they stand when each page arrives.
    m_chain->setOptionsSource([this] { return crawlOptions(); });
    // The plan is handed over as a function and not as a list, so the run gets the lines as they
    // stand at the moment it asks for them.
    m_dayRun = new DayRun(
        m_chain, WebCopy1, [this] { return planLines(); }, [this] { return m_env.services.now(); },
        this);
    connect(m_dayRun, &DayRun::ended, this, &TForm1::dayRunEnded);
    // These three point at timers the chain owns. The members are pointers to const, so the window
    // can read a timer's state through them but cannot start or stop it.
    Timer1 = m_chain->folderTimer();
    Timer2 = m_chain->dayTimer();
    AutoStart_Timer = m_chain->autoStartTimer();
    Cont_Timer = timer("Cont_Timer", 3000);

    // The status line is there from the start, so that its first message moves nothing.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The client's minimum comes first because the window's minimumSizeHint() is worked out from
    // it and from the status bar. Taken earlier, the hint would lack one or both and the window
    // could shrink until controls overlap.
    client->setMinimumSize(kMinimumClient);
    setMinimumSize(minimumSizeHint());
    // The starting size is larger than the design: at 1000 pixels of width the left area gets 1000
    // - 340 = 660 of them.
    resize(1000, 750);
}

// Fills the left area in layers. Panel1 and AdvPanel1 each cover the whole area and start hidden;
// strip, picture view and day timeline share it otherwise. The anchor layouts of the panels are
// made here even where their children come later.
void TForm1::buildLeftArea()
{
    auto *area = new AnchorLayout(LeftArea, QSize(544, 544));
    const int all = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;

    Panel1 = named(new QFrame(LeftArea), "Panel1");
    area->place(Panel1, QRect(0, 0, 544, 544), all);
    auto *p1 = new AnchorLayout(Panel1, QSize(544, 544));
    // The loader belongs to the window and not to a view, since the chain needs it in
    // buildControls, before WebBrowser1 is made.
    m_cardLoader = new PageLoader(m_env.network, this);
    SDTimeline = named(new Timeline(Panel1), "SDTimeline");
    SDTimeline->setAccessibleName(QStringLiteral("Zeitleiste der Kamera-Dateien"));
    // The timeline takes the top 44 pixels; the listing view added later starts at 46.
    p1->place(SDTimeline, QRect(0, 0, 544, 44), AnchorLeft | AnchorTop | AnchorRight);
    Panel1->hide(); // the listing view and the folder list follow in buildHiddenControls

    AdvPanel1 = named(new QFrame(LeftArea), "AdvPanel1");
    area->place(AdvPanel1, QRect(0, 0, 544, 544), all);
    // Owned by AdvPanel1 and kept in no variable: buildHiddenControls finds it again among the
    // panel's direct children. Without it there would be no layout to place WebBrowser2 in.
    new AnchorLayout(AdvPanel1, QSize(544, 544));
    m_folderLoader = new PageLoader(m_env.network, this);
    AdvPanel1->hide();

    ImageEnMView1 = named(new ThumbnailView(LeftArea), "ImageEnMView1");
    ImageEnMView1->setAccessibleName(QStringLiteral("Vorschaubilder"));
    addGalleryMenu();
    // No right anchor, so the strip stays 150 wide and only grows in height. It starts at 46 to
    // leave the row above to the timeline and its filters.
    area->place(ImageEnMView1, QRect(0, 46, 150, 498), AnchorLeft | AnchorTop | AnchorBottom);
    // Above the strip and the picture view: the day's timeline and what narrows it.
    EventsOnly_CheckBox =
        checkBox(LeftArea, "EventsOnly_CheckBox", QStringLiteral("nur Ereignisse"),
                 QStringLiteral("Nur Bilder und Videos von Ereignissen zeigen"), false);
    area->place(EventsOnly_CheckBox, QRect(2, 0, 146, 20), AnchorLeft | AnchorTop);
    Sensitivity_Slider = named(new QSlider(Qt::Horizontal, LeftArea), "Sensitivity_Slider",
                               QStringLiteral("Empfindlichkeit der Ereignis-Erkennung"));
    // The range comes before the value, because a slider forces its value into the range it has at
    // that moment.
    Sensitivity_Slider->setRange(1, 10);
    // Qt's default page step of 10 would jump from one end of this range to the other.
    Sensitivity_Slider->setPageStep(1);
    Sensitivity_Slider->setValue(activity::kDefaultSensitivity);
    QLabel *sensitivity = buddyLabel(LeftArea, QStringLiteral("Empf."), Sensitivity_Slider);
    sensitivity->setObjectName(QStringLiteral("Sensitivity_Label"));
    // Set after buddyLabel, which had just made the shortened "Empf." the accessible name.
    Sensitivity_Slider->setAccessibleName(QStringLiteral("Empfindlichkeit"));
    area->place(sensitivity, QRect(4, 23, 36, 20), AnchorLeft | AnchorTop);
    area->place(Sensitivity_Slider, QRect(42, 22, 104, 22), AnchorLeft | AnchorTop);
    DayTimeline = named(new Timeline(LeftArea), "DayTimeline");
    // Begins at x = 150 and is anchored left and right like the picture view below, so both keep
    // the same width when the window is resized.
    area->place(DayTimeline, QRect(150, 0, 394, 44), AnchorLeft | AnchorTop | AnchorRight);
    addTimelineMenu();
    BitBtn1 = button(ImageEnMView1, "BitBtn1", QStringLiteral("Del"),
                     QStringLiteral("Selektierte Dateien löschen"));
    // Button and check box are children of the strip, so they move and hide with it. Side by side
    // they end at 60 + 86 = 146 of its 150 pixels.
    BitBtn1->setGeometry(2, 2, 54, 22);
    NoVideos_AdvOfficeCheckBox =
        checkBox(ImageEnMView1, "NoVideos_AdvOfficeCheckBox", QStringLiteral("no Videos"),
                 QStringLiteral("Videos ausblenden"), true);
    NoVideos_AdvOfficeCheckBox->setGeometry(60, 4, 86, 18);

    ImageEnView1 = named(new PictureView(LeftArea), "ImageEnView1");
    ImageEnView1->setAccessibleName(QStringLiteral("Bildansicht"));
    // Strip and timeline grow in one direction only; the picture view takes the extra room in
    // both.
    area->place(ImageEnView1, QRect(150, 46, 394, 498), all);
    auto *pv = new AnchorLayout(ImageEnView1, QSize(394, 498));
    PC_DirectoryEdit =
        named(new DirectoryEdit(QStringLiteral("Select Directory"), ImageEnView1),
              "PC_DirectoryEdit", QStringLiteral("Auswahl, Bilder Verzeichnis auf PC"));
    PC_DirectoryEdit->lineEdit()->setAccessibleName(
        QStringLiteral("Auswahl, Bilder Verzeichnis auf PC"));
    // Widens with the picture view, keeping 4 pixels free on either side: 4 + 386 + 4 = 394.
    pv->place(PC_DirectoryEdit, QRect(4, 4, 386, 22), AnchorLeft | AnchorTop | AnchorRight);

    Next_Panel = named(new QFrame(ImageEnView1), "Next_Panel");
    // Held in the lower right corner, 4 pixels from each edge (104 + 286 = 390 of 394, 464 + 30 =
    // 494 of 498). When the window narrows, the panel therefore moves towards the strip.
    pv->place(Next_Panel, QRect(104, 464, 286, 30), AnchorRight | AnchorBottom);
    Cont_CheckBox = checkBox(Next_Panel, "Cont_CheckBox", QStringLiteral("continue"),
                             QStringLiteral("autom. nächstes Bild laden"), false);
    Cont_CheckBox->setGeometry(4, 6, 72, 18);
    Step_SpinEdit = named(new SpinEdit(Next_Panel), "Step_SpinEdit",
                          QStringLiteral("nächstes Bild nach x Sekunden laden"));
    // No upper limit but what the slideshow's timer can hold, as in the settings table.
    Step_SpinEdit->setRange(1, settings::key(settings::Id::Step).max);
    // The range above must be set first: a spin box cuts a value to the limits it has when the
    // value arrives.
    Step_SpinEdit->setValue(22);
    // The label ends at 78 + 28 = 106, where the spin box begins.
    buddyLabel(Next_Panel, QStringLiteral("Step"), Step_SpinEdit)->setGeometry(78, 6, 28, 18);
    Step_SpinEdit->setGeometry(106, 4, 50, 22);
    Next_AdvGlowButton = button(Next_Panel, "Next_AdvGlowButton", QStringLiteral("next"),
                                QStringLiteral("zeige nächstes Bild"));
    Next_AdvGlowButton->setGeometry(160, 3, 60, 24);
    Fini_AdvGlowButton = button(Next_Panel, "Fini_AdvGlowButton", QStringLiteral("fini"),
                                QStringLiteral("Anzeige beenden"));
    Fini_AdvGlowButton->setGeometry(222, 3, 60, 24);
}

void TForm1::completeControls()
{
    // WebBrowser1 is the first control buildHiddenControls makes, so a non-null pointer tells that
    // the work was done. This makes repeated calls harmless; a second pass would make every hidden
    // control twice.
    if (WebBrowser1)
        return;
    // The controls must exist before they are connected, put into the tab order or, like Url_view,
    // filled from the file. Key problems are reported last, since loading the camera list can
    // bring one up.
    buildHiddenControls();
    connectHiddenControls();
    setReadingTabOrder();
    LoadCameraList();
    ReportKeyProblem(); // also of the camera list's passwords
}

void TForm1::buildHiddenControls()
{
    // Each panel's and the left area's anchor layout, made with them in buildLeftArea.
    const auto layoutOf = [](QWidget *w) {
        // Searches direct children only, because LeftArea also contains panels and a picture view
        // with anchor layouts of their own. The empty name matches a layout of whatever name.
        return w->findChild<AnchorLayout *>(QString(), Qt::FindDirectChildrenOnly);
    };
    const int all = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
    // Made after the window may have shown: each child is shown by hand, and each layout puts
    // its new children where the parent's present size has them.
    AnchorLayout *p1 = layoutOf(Panel1);
    // The view is attached to the loader that the chain already uses, so both work with the same
    // page loads.
    WebBrowser1 = named(new ListingBrowser(m_cardLoader, Panel1), "WebBrowser1");
    p1->place(WebBrowser1, QRect(0, 46, 544, 498), all);
    Memo2 = named(new QPlainTextEdit(Panel1), "Memo2");
    Memo2->setPlainText(QStringLiteral(".."));
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setAccessibleName(QStringLiteral("Ordnerliste"));
    // Covers the lower left part of the listing view (294 + 250 = 544, the panel's bottom). It
    // lies above that view because it was made after it.
    p1->place(Memo2, QRect(0, 294, 269, 250), AnchorLeft | AnchorBottom);
    p1->apply();

    AnchorLayout *p2 = layoutOf(AdvPanel1);
    WebBrowser2 = named(new ListingBrowser(m_folderLoader, AdvPanel1), "WebBrowser2");
    // This panel has no timeline, so its listing view starts at the top and fills it.
    p2->place(WebBrowser2, QRect(0, 0, 544, 544), all);
    p2->apply();

    AnchorLayout *area = layoutOf(LeftArea);
    Memo1 = named(new QPlainTextEdit(LeftArea), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setPlainText(QStringLiteral("M1"));
    Memo1->setAccessibleName(QStringLiteral("Seitenquelltext"));
    area->place(Memo1, QRect(322, 13, 200, 412));
    ListBox1 = named(new QListWidget(LeftArea), "ListBox1");
    ListBox1->setAccessibleName(QStringLiteral("Diagnoseliste"));
    area->place(ListBox1, QRect(264, 41, 280, 224));
    area->apply();

    // The camera list: a drop-down over the selection list, hidden until a field asks for it.
    QWidget *right = centralWidget()->findChild<QWidget *>(QStringLiteral("RightColumn"));
    Url_view =
        named(new CameraGrid(right), "Url_view", QStringLiteral("select new Cam with DblClick"));
    Url_view->setAccessibleName(QStringLiteral("select new Cam with DblClick"));
    // Lies over the lower part of the selection list and ends with it, at 184 + 126 = 310. The
    // three columns take 180 + 60 + 75 = 315 of the 322 pixels.
    Url_view->setGeometry(0, 184, 322, 126);
    Url_view->setColumnWidth(0, 180);
    Url_view->setColumnWidth(1, 60);
    Url_view->setColumnWidth(2, 75);
    for (QWidget *w :
         std::initializer_list<QWidget *>{WebBrowser1, Memo2, WebBrowser2, Memo1, ListBox1})
        w->setVisible(true);
}

// Places everything by fixed coordinates, since the column does not change its size. fitCaptions
// later adjusts the rows whose captions depend on the machine's fonts. The texts and numbers set
// here are defaults that stored settings can replace.
void TForm1::buildRightColumn()
{
    QWidget *right = centralWidget()->findChild<QWidget *>(QStringLiteral("RightColumn"));
    // Positions relative to the column, whose left edge is x = 558 and top y = 8 of the window.
    HTMLCheckList1 =
        named(new CheckList(right), "HTMLCheckList1", QStringLiteral("select files for download"));
    HTMLCheckList1->setAccessibleName(QStringLiteral("select files for download"));
    HTMLCheckList1->setGeometry(0, 0, 322, 310);

    Panel2 = named(new QFrame(right), "Panel2");
    // Panel2 and, below it, Panel4 lie on top of the selection list, in its upper right corner;
    // the list's top margin is set at the end to make room for them.
    Panel2->setGeometry(168, 2, 134, 18);
    GradientLabel1 = named(new GradientLabel(Panel2), "GradientLabel1",
                           QStringLiteral("Projektseite im Browser öffnen"));
    GradientLabel1->setText(
        QStringLiteral("<i><u><font color='#0000ff'>© Tarvolt CamViewer</font></u></i>"));
    // The visible text is HTML, so the accessible name gives the same words without the tags.
    GradientLabel1->setAccessibleName(QStringLiteral("© Tarvolt CamViewer"));
    GradientLabel1->setCursor(Qt::PointingHandCursor);
    GradientLabel1->setGeometry(0, 0, 134, 18);

    Panel4 = named(new QFrame(right), "Panel4");
    Panel4->setGeometry(196, 22, 106, 20);
    AdvOfficeCheckBox1 =
        checkBox(Panel4, "AdvOfficeCheckBox1", QStringLiteral("Sel/Desel. all"),
                 QStringLiteral("Selektiere oder Deselektiere alle Einträge"), true);
    AdvOfficeCheckBox1->setGeometry(2, 1, 102, 18);

    // Download options.
    Jpg_CheckBox = checkBox(right, "Jpg_CheckBox", QStringLiteral("Bilder"),
                            QStringLiteral("Bilder download"), true);
    Jpg_CheckBox->setGeometry(0, 318, 62, 20);
    Video_checkbox = checkBox(right, "Video_checkbox", QStringLiteral("Videos"),
                              QStringLiteral("Video download"), true);
    Video_checkbox->setGeometry(64, 318, 66, 20);
    AdvTimePickerDropDown1 = named(new TimePicker(right), "AdvTimePickerDropDown1",
                                   QStringLiteral("Stundenauswahl von..."));
    AdvTimePickerDropDown1->setDisplayFormat(QStringLiteral("HH:mm"));
    // The short label becomes the accessible name, while the longer hint stays as tool tip and
    // description.
    buddyLabel(right, QStringLiteral("von"), AdvTimePickerDropDown1)->setGeometry(134, 318, 24, 20);
    AdvTimePickerDropDown1->setGeometry(158, 316, 60, 22);
    AdvTimePickerDropDown2 = named(new TimePicker(right), "AdvTimePickerDropDown2",
                                   QStringLiteral("Stundenauswahl ...bis"));
    AdvTimePickerDropDown2->setDisplayFormat(QStringLiteral("HH:mm"));
    buddyLabel(right, QStringLiteral("bis"), AdvTimePickerDropDown2)->setGeometry(236, 318, 24, 20);
    AdvTimePickerDropDown2->setGeometry(260, 316, 60, 22);

    Label1 = named(new QLabel(QStringLiteral("JPGs= 0,      Videos=0"), right), "Label1");
    // Starts from the label's own font, so that only the weight changes and the family set for the
    // window is kept.
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(0, 346, 160, 20);
    Step_AdvSpinEdit =
        named(new SpinEdit(right), "Step_AdvSpinEdit",
              QStringLiteral("Die Erste, dann jede Xte Datei wird angezeigt. 1 = alle"));
    Step_AdvSpinEdit->setRange(1, 50);
    Step_AdvSpinEdit->setValue(2);
    buddyLabel(right, QStringLiteral("Step"), Step_AdvSpinEdit)->setGeometry(164, 346, 30, 20);
    Step_AdvSpinEdit->setGeometry(194, 344, 48, 22);
    Download_AdvGlowButton = button(right, "Download_AdvGlowButton", QStringLiteral("Download"),
                                    QStringLiteral("Download der selektierten Dateien"));
    Download_AdvGlowButton->setGeometry(246, 342, 76, 26);
    // Nothing is listed yet at this point, so there is nothing to download.
    Download_AdvGlowButton->setEnabled(false);

    AutoStart_CheckBox = checkBox(right, "AutoStart_CheckBox", QStringLiteral("AutoDL"),
                                  QStringLiteral("Bei Programm start autom. download"), false);
    AutoStart_CheckBox->setGeometry(0, 374, 62, 20);
    Fini_AdvOfficeCheckBox =
        checkBox(right, "Fini_AdvOfficeCheckBox", QStringLiteral("Fini"),
                 QStringLiteral("Programm nach autom. Download beenden."), false);
    Fini_AdvOfficeCheckBox->setGeometry(62, 374, 40, 20);
    ClearAfter_AdvOfficeCheckBox =
        checkBox(right, "ClearAfter_AdvOfficeCheckBox",
                 QStringLiteral("Dateien älter                Tage löschen"), QString(), false);
    // The run of blanks in the caption is the place for the spin box made next. fitCaptions finds
    // that gap by the caption's second blank and the word "Tage", so a change to the wording must
    // be matched there.
    ClearAfter_AdvOfficeCheckBox->setGeometry(102, 374, 220, 20);
    Clear_AdvSpinEdit = named(new SpinEdit(right), "Clear_AdvSpinEdit",
                              QStringLiteral("Dateien älter als xx Tage löschen"));
    // No label of its own names this field, because it sits inside the check box's caption; the
    // name is therefore set by hand.
    Clear_AdvSpinEdit->setAccessibleName(QStringLiteral("Dateien älter als xx Tage löschen"));
    Clear_AdvSpinEdit->setRange(1, 200);
    Clear_AdvSpinEdit->setValue(2);
    // A first position only: fitCaptions moves the field into the measured gap and may narrow it,
    // but keeps its top and height.
    Clear_AdvSpinEdit->setGeometry(192, 373, 42, 22);
    // What the unattended run covers, under "AutoDL".
    CatchUp_CheckBox = checkBox(right, "CatchUp_CheckBox", QStringLiteral("Nachholen"),
                                QStringLiteral("verpasste Tage nachholen"), false);
    CatchUp_CheckBox->setGeometry(0, 396, 84, 20);
    AllCameras_CheckBox =
        checkBox(right, "AllCameras_CheckBox", QStringLiteral("alle Kameras"), QString(), false);
    AllCameras_CheckBox->setGeometry(88, 396, 100, 20);
    Connections_SpinEdit = named(new SpinEdit(right), "Connections_SpinEdit",
                                 QStringLiteral("Gleichzeitige Downloads von der Kamera (1-4)"));
    // The upper limit comes from WebCopy, while the hint above names the range as plain text; a
    // change of the limit has to be made in both.
    Connections_SpinEdit->setRange(1, WebCopy::kMaxConnections);
    Connections_SpinEdit->setValue(1);
    buddyLabel(right, QStringLiteral("Verbindungen"), Connections_SpinEdit)
        ->setGeometry(190, 398, 84, 20);
    Connections_SpinEdit->setGeometry(276, 395, 46, 22);

    Save_DirectoryEdit =
        named(new DirectoryEdit(QStringLiteral("Select Directory"), right), "Save_DirectoryEdit",
              QStringLiteral("Ziel Verzeichnis für Downloads"));
    // The buddy is the inner line edit, not the composite control, so that focus and accessible
    // name go to the part the user types in.
    buddyLabel(right, QStringLiteral("Save Directory"), Save_DirectoryEdit->lineEdit())
        ->setGeometry(0, 426, 90, 20);
    Save_DirectoryEdit->setGeometry(90, 424, 232, 22);

    IPURL_AdvEdit =
        named(new QLineEdit(QStringLiteral("192.168.0.100"), right), "IPURL_AdvEdit",
              QStringLiteral("Kamera Web- oder IP-Adresse eingeben, Port :?? optional"));
    buddyLabel(right, QStringLiteral("URL o. IP-Addr : Port"), IPURL_AdvEdit)
        ->setGeometry(0, 454, 130, 20);
    IPURL_AdvEdit->setGeometry(130, 452, 192, 22);

    User_AdvEdit = named(new QLineEdit(QStringLiteral("admin"), right), "User_AdvEdit",
                         QStringLiteral("Kamera Benutzer Name eingeben"));
    buddyLabel(right, QStringLiteral("Name"), User_AdvEdit)->setGeometry(0, 482, 40, 20);
    User_AdvEdit->setGeometry(40, 480, 104, 22);
    PW_AdvEdit =
        named(new QLineEdit(right), "PW_AdvEdit", QStringLiteral("Kamera Passwort eingeben"));
    // The echo mode does the hiding; the style sheet below only picks the character. It expects
    // that character as a decimal code, hence unicode(): a bullet, U+2022, would be written as
    // 8226.
    PW_AdvEdit->setEchoMode(QLineEdit::Password);
    // The same mask as the camera list's password column, whatever the style's own would be.
    PW_AdvEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                                  .arg(CameraGrid::kPasswordMask.unicode()));
    buddyLabel(right, QStringLiteral("Password"), PW_AdvEdit)->setGeometry(150, 482, 60, 20);
    PW_AdvEdit->setGeometry(210, 480, 112, 22);

    AutoSave_AdvGlowButton = button(right, "AutoSave_AdvGlowButton", QStringLiteral("AutoSave"),
                                    QStringLiteral("AutoSave starten"));
    AutoSave_AdvGlowButton->setGeometry(242, 396, 80, 22); // beside the run's options
    Panel2->raise();
    // Panel4 also decides the list's top margin below. It starts at 22 and is 20 high, so bottom()
    // is 22 + 20 - 1 = 41 and the margin becomes 43.
    Panel4->raise();
    // No item text is painted under the credit label and "Sel/Desel. all".
    HTMLCheckList1->setViewportMargins(0, Panel4->geometry().bottom() + 2, 0, 0);
}

// The list names controls from buildHiddenControls too, so it runs only after those are made. A
// new control needs an entry here, or its place in the tab order depends on when it was created.
void TForm1::setReadingTabOrder()
{
    // The right column from top to bottom, then the mode buttons, then the left area.
    const QList<QWidget *> order{HTMLCheckList1,
                                 AdvOfficeCheckBox1,
                                 Url_view,
                                 Jpg_CheckBox,
                                 Video_checkbox,
                                 AdvTimePickerDropDown1,
                                 AdvTimePickerDropDown2,
                                 Step_AdvSpinEdit,
                                 Download_AdvGlowButton,
                                 AutoStart_CheckBox,
                                 Fini_AdvOfficeCheckBox,
                                 ClearAfter_AdvOfficeCheckBox,
                                 Clear_AdvSpinEdit,
                                 CatchUp_CheckBox,
                                 AllCameras_CheckBox,
                                 Connections_SpinEdit,
                                 AutoSave_AdvGlowButton,
                                 Save_DirectoryEdit,
                                 IPURL_AdvEdit,
                                 User_AdvEdit,
                                 PW_AdvEdit,
                                 Show_AdvGlowButton,
                                 Convert_AdvGlowButton,
                                 ShowSD_AdvGlowButton,
                                 ShowCam_AdvGlowButton,
                                 EventsOnly_CheckBox,
                                 Sensitivity_Slider,
                                 DayTimeline,
                                 BitBtn1,
                                 NoVideos_AdvOfficeCheckBox,
                                 ImageEnMView1,
                                 PC_DirectoryEdit,
                                 ImageEnView1,
                                 Cont_CheckBox,
                                 Step_SpinEdit,
                                 Next_AdvGlowButton,
                                 Fini_AdvGlowButton,
                                 SDTimeline,
                                 WebBrowser1,
                                 Memo2,
                                 WebBrowser2,
                                 Memo1,
                                 ListBox1};
    // Each call puts the second widget right behind the first, so the pairs have to run from front
    // to back: (0, 1), then (1, 2) and so on. In another order later calls would undo earlier
    // ones.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Works in three steps that build on each other: fit the rows, close up the retention caption if
// it is still too wide, then measure its gap and put the spin box there. Measuring earlier would
// use a position or font that changes afterwards.
void TForm1::fitCaptions()
{
    fitRow({Jpg_CheckBox, Video_checkbox});
    fitRow({AutoStart_CheckBox, Fini_AdvOfficeCheckBox, ClearAfter_AdvOfficeCheckBox});
    fitRow({CatchUp_CheckBox, AllCameras_CheckBox});
    // The retention days sit in the middle of the blanks of their check box's caption, measured
    // in the font the caption has here (DejaVu on Linux is wider than Arial).
    QCheckBox *box = ClearAfter_AdvOfficeCheckBox;
    // Where the row runs past its column (Wine's fonts on Windows are wider still), the
    // caption's letters close up, by half a pixel each at most; its text stays the same.
    const int room = box->parentWidget()->width() - box->x();
    // Positive when the box needs more than the column leaves it. At x = 102 in a column of 322
    // there is room for 220 pixels, so a caption that needs 229 overflows by 9.
    const int overflow = box->sizeHint().width() - room;
    // The overflow plus one spare pixel is shared among the letters: 9 pixels over 40 letters
    // gives (9 + 1) / 40 = 0.25 pixels less for each. The limit of half a pixel keeps the text
    // readable, even if some overflow remains.
    if (overflow > 0) {
        QFont font = box->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing,
                              font.letterSpacing() -
                                  qMin(0.5, (overflow + 1.0) / box->text().size()));
        box->setFont(font);
        // The size hint is asked again because the tighter font changed it. If the caption is
        // still too wide, the box stops at the column's edge.
        box->resize(qMin(box->sizeHint().width(), room), box->height());
    }
    QStyleOptionButton opt;
    opt.initFrom(box);
    // The style tells where the caption starts behind the check mark; that offset differs between
    // styles and is needed to turn text widths into positions.
    const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
    // Taken after the letter spacing may have changed, so that the widths match what is painted.
    const QFontMetrics fm(box->font());
    const QString caption = box->text();
    // Finds the second blank: the first is at 7, after "Dateien", and the search from 8 stops at
    // 13, after "älter". The text left of it is what stands before the gap.
    const int words = int(caption.indexOf(QLatin1Char(' '), caption.indexOf(QLatin1Char(' ')) + 1));
    const int blanks = int(caption.indexOf(QLatin1String("Tage")));
    const int gapStart = box->x() + text.left() + fm.horizontalAdvance(caption.left(words));
    // Everything before "Tage" is measured, blanks included, so this is the x where that word
    // begins. Like gapStart it is in the column's coordinates, which the spin box shares as a
    // sibling of the check box.
    const int gapEnd = box->x() + text.left() + fm.horizontalAdvance(caption.left(blanks));
    QRect spin = Clear_AdvSpinEdit->geometry();
    // At least 2 pixels stay free on either side. In a gap of 40 a field of 42 shrinks to 36 and
    // starts 2 pixels in; in a gap of 60 it keeps its 42 and starts 9 pixels in.
    spin.setWidth(qMin(spin.width(), gapEnd - gapStart - 4));
    spin.moveLeft(gapStart + (gapEnd - gapStart - spin.width()) / 2);
    Clear_AdvSpinEdit->setGeometry(spin);
}
