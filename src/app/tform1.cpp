#include "tform1.h"

#include "activityview.h"
#include "camera/pageloader.h"
#include "camera/webcopy.h"
#include "cameragrid.h"
#include "controls.h"
#include "core/MyTools.h"
#include "core/consoleout.h"
#include "core/crawlchain.h"
#include "core/processlist.h"
#include "messages.h"
#include "videoconvert.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

namespace
{

const char kCaption[] = "WebCam Viewer and Video or JPG download for Tarvolt IP-Cam's  v1.1";
const char kHomePage[] = "https://tarvolt-camviewer.example.org/";

// The focus goes to another control of this window: not to a field's context menu, a message
// box or another program.
bool focusMovesWithinWindow(const QFocusEvent &event)
{
    const Qt::FocusReason reason = event.reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

TForm1::TForm1(AppEnv env, Build build, QWidget *parent)
    : QMainWindow(parent), m_env(std::move(env))
{
    QNetworkAccessManager *ownNetwork = m_env.network ? nullptr : new QNetworkAccessManager;
    if (ownNetwork)
        m_env.network = ownNetwork;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    buildControls();
    connectControls();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::onFocusWindowChanged);
    // An opening that fails only later (no browser behind xdg-open) is told in the status line.
    *m_env.services.openFailedLater = [this](const QString &target) {
        if (m_liveViewPages.contains(target) || target == m_chain->state().CamUrl)
            browserNotFound();
        else
            statusBar()->showMessage(
                QStringLiteral("Kein Programm zum Öffnen gefunden: %1").arg(target));
    };
    FormCreate();
    m_constructing = false;
    if (build == Build::Whole)
        completeControls();
    // The last child, so deleted after the controls that still hold its replies.
    if (ownNetwork)
        ownNetwork->setParent(this);
}

TForm1::~TForm1()
{
    // Before the controls it watches go: it stops its scoring and hears of none of them.
    delete m_activity;
    m_activity = nullptr;
    *m_env.services.openFailedLater = nullptr;
    for (const QString &page : std::as_const(m_liveViewPages))
        QFile::remove(page);
}

void TForm1::connectControls()
{
    connect(GradientLabel1, &GradientLabel::clicked, this, &TForm1::GradientLabel1Click);

    IPURL_AdvEdit->installEventFilter(this);
    User_AdvEdit->installEventFilter(this);
    PW_AdvEdit->installEventFilter(this);
    addFullScreenKeys();
    connect(ShowCam_AdvGlowButton, &QPushButton::clicked, this,
            [this] { ShowCam_AdvGlowButtonClick(ShowCam_AdvGlowButton); });

    connect(ShowSD_AdvGlowButton, &QPushButton::clicked, this,
            [this] { ShowSD_AdvGlowButtonClick(ShowSD_AdvGlowButton); });
    connect(m_folderLoader, &PageLoader::navigateComplete, this,
            &TForm1::WebBrowser2NavigateComplete2);
    wireChain();
    connect(AdvTimePickerDropDown1, &QTimeEdit::timeChanged, this,
            &TForm1::AdvTimePickerDropDown1Change);
    connect(AdvTimePickerDropDown2, &QTimeEdit::timeChanged, this,
            &TForm1::AdvTimePickerDropDown2Change);
    connect(HTMLCheckList1, &CheckList::checkClick, this, &TForm1::HTMLCheckList1CheckClick);
    connect(HTMLCheckList1, &CheckList::mouseDown, this, &TForm1::HTMLCheckList1MouseDown);
    connect(AdvOfficeCheckBox1, &QCheckBox::clicked, this, &TForm1::AdvOfficeCheckBox1Click);

    connect(Download_AdvGlowButton, &QPushButton::clicked, this,
            [this] { Download_AdvGlowButtonClick(Download_AdvGlowButton); });
    connect(WebCopy1, &WebCopy::OnFileDone, this, &TForm1::WebCopy1FileDone);
    connect(WebCopy1, &WebCopy::OnCopyCancel, this, &TForm1::WebCopy1CopyCancel);
    connect(AutoStart_CheckBox, &QCheckBox::clicked, this,
            [this] { AutoStart_CheckBoxClick(AutoStart_CheckBox); });
    connect(AutoSave_AdvGlowButton, &QPushButton::clicked, this,
            [this] { AutoSave_AdvGlowButtonClick(AutoSave_AdvGlowButton); });

    connect(Show_AdvGlowButton, &QPushButton::clicked, this,
            [this] { Show_AdvGlowButtonClick(Show_AdvGlowButton); });
    connect(PC_DirectoryEdit, &DirectoryEdit::textChanged, this, &TForm1::PC_DirectoryEditChange);
    connect(NoVideos_AdvOfficeCheckBox, &QCheckBox::clicked, this,
            &TForm1::NoVideos_AdvOfficeCheckBoxClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    ImageEnMView1->setPictureView(ImageEnView1);
    connect(ImageEnMView1, &ThumbnailView::imageSelect, this, &TForm1::ImageEnMView1ImageSelect);
    connect(ImageEnMView1, &ThumbnailView::dblClick, this, &TForm1::ImageEnMView1DblClick);
    connect(Next_AdvGlowButton, &QPushButton::clicked, this,
            [this] { Next_AdvGlowButtonClick(Next_AdvGlowButton); });
    connect(ImageEnView1, &PictureView::clicked, this, &TForm1::ImageEnView1Click);
    connect(ImageEnView1, &PictureView::doubleClicked, this, &TForm1::ImageEnView1DblClick);
    connect(Fini_AdvGlowButton, &QPushButton::clicked, this,
            [this] { Fini_AdvGlowButtonClick(Fini_AdvGlowButton); });
    connect(Cont_CheckBox, &QCheckBox::toggled, this, &TForm1::Cont_CheckBoxClick);
    connect(Cont_Timer, &QTimer::timeout, this, &TForm1::Cont_TimerTimer);
    connect(Step_SpinEdit, &QSpinBox::valueChanged, this, &TForm1::Step_SpinEditChange);
    // Read when a run starts: a change acts on the next run.
    connect(Connections_SpinEdit, &QSpinBox::valueChanged, WebCopy1, &WebCopy::setConnections);
    connect(Step_SpinEdit, &SpinEdit::downClicked, this, &TForm1::Step_SpinEditDownClick);
    connect(ClearAfter_AdvOfficeCheckBox, &QCheckBox::clicked, this,
            [this] { ClearAfter_AdvOfficeCheckBoxClick(ClearAfter_AdvOfficeCheckBox); });

    connect(Convert_AdvGlowButton, &QPushButton::clicked, this,
            [this] { Convert_AdvGlowButtonClick(Convert_AdvGlowButton); });
}

void TForm1::connectHiddenControls()
{
    connect(Url_view, &QTableWidget::cellClicked, this, &TForm1::Url_viewClickCell);
    connect(Url_view, &QTableWidget::cellDoubleClicked, this, &TForm1::Url_viewDblClickCell);
    connect(Url_view, &CameraGrid::mouseDown, this, &TForm1::Url_viewMouseDown);
    Url_view->installEventFilter(this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool field =
            watched == IPURL_AdvEdit || watched == User_AdvEdit || watched == PW_AdvEdit;
        const bool opens = key->key() == Qt::Key_F4 ||
                           (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
        if (field && opens) {
            // The list as a drop-down: the arrows walk it, Enter takes a row, Escape leaves.
            m_listOpenedFrom = static_cast<QWidget *>(watched);
            Url_view->show();
            Url_view->raise();
            if (Url_view->currentRow() < 1 && Url_view->rowCount() > 1)
                Url_view->setCurrentCell(1, 0);
            Url_view->setFocus(Qt::PopupFocusReason); // not a leaving of the field
            return true;
        }
        if (watched == Url_view && key->key() == Qt::Key_Delete) {
            // As the right button on the highlighted row: asked first, the header row stays.
            m_state.GridRow = Url_view->currentRow();
            Url_viewMouseDown(Qt::RightButton, key->modifiers(), QPoint());
            return true;
        }
        if (watched == Url_view && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                    key->key() == Qt::Key_Escape)) {
            if (key->key() != Qt::Key_Escape)
                Url_viewDblClickCell(Url_view->currentRow(), 0);
            Url_view->hide();
            if (m_listOpenedFrom)
                m_listOpenedFrom->setFocus(Qt::PopupFocusReason);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == IPURL_AdvEdit)
            IPURL_AdvEditClick();
        else if (watched == User_AdvEdit)
            User_AdvEditClick();
        else if (watched == PW_AdvEdit)
            PW_AdvEditClick();
    } else if (event->type() == QEvent::FocusOut &&
               focusMovesWithinWindow(*static_cast<QFocusEvent *>(event))) {
        if (watched == User_AdvEdit)
            User_AdvEditExit();
        else if (watched == PW_AdvEdit)
            PW_AdvEditExit();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    HTMLCheckList1->Clear();
    RW_Ini(true);
    m_state.ExeDir = withTrailingSeparator(m_env.exeDir, QLatin1Char('/'));
    const QDateTime now = m_env.services.now();
    m_chain->stampToday(now);
    Clear_AdvCheckBoxClick();
    // Live-view pages that a crashed run left behind go at start.
    if (m_env.services.liveViewAsPage)
        liveview::removeStalePages(liveViewFolder());
}

void TForm1::showEvent(QShowEvent *event)
{
    fitCaptions();
    QMainWindow::showEvent(event);
    if (m_activations == 0)
        activateWindow();
    // What the first screen does without: the rest of the controls, and the trash icon (the
    // icon theme's index and the image readers take a while to load).
    if (BitBtn1->icon().isNull())
        QTimer::singleShot(0, this, [this] {
            completeControls();
            BitBtn1->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        });
}

void TForm1::onFocusWindowChanged(QWindow *window)
{
    if (!window || m_closed)
        return; // another program took the focus, or the program is ending
    if (window == windowHandle()) {
        if (m_activations == 0 || m_otherWindowHadFocus) {
            m_otherWindowHadFocus = false;
            FormActivate();
        }
        return;
    }
    // Only non-modal windows of the program count; message boxes and popups do not.
    const Qt::WindowType type = window->type();
    if (window->modality() == Qt::NonModal && type != Qt::Popup && type != Qt::ToolTip)
        m_otherWindowHadFocus = true;
}

void TForm1::FormActivate()
{
    completeControls();
    ++m_activations;
    QPalette red = Url_view->palette();
    red.setColor(QPalette::Base, Qt::red);
    Url_view->setPalette(red);
    Url_view->hide();
    if (!IsProcessRunning(m_env.services.runningExecutables(), QStringLiteral("kwz.exe"))) {
        Memo1->hide();
        Memo2->hide();
        ListBox1->hide();
        AutoSave_AdvGlowButton->hide();
    }
    ImageEnMView1->Clear();
    PC_DirectoryEditChange();
    ClearAfter_AdvOfficeCheckBoxClick(this);
    AutoStart_CheckBoxClick(this);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        FormClose();
        m_closed = true;
    }
    event->accept();
}

void TForm1::CloseFromOutside()
{
    m_closingFromOutside = true;
    close();
}

void TForm1::FormClose()
{
    completeControls(); // the camera list is read before it is written back
    logDownloadCutByClose();
    if (!SaveCameraList()) {
        const QString text = QStringLiteral("Die Kameraliste konnte nicht gespeichert werden: %1")
                                 .arg(QDir::toNativeSeparators(m_env.cameraListPath));
        // At a shutdown nobody is there to press OK: the message goes to the error output.
        if (m_closingFromOutside)
            QTextStream(consoleout::standardError()) << text << Qt::endl;
        else
            Messages::error(this, text);
    }
    RW_Ini(false);
    CloseConverterOnExit();
}

void TForm1::GradientLabel1Click()
{
    m_env.services.shellOpen(QString::fromLatin1(kHomePage), platform::ShowMode::Normal);
}

void TForm1::ShowStyleFailure(const QString &error)
{
    // A permanent part of the status line: the gallery's messages do not overwrite it.
    auto *label = new QLabel(error, statusBar());
    label->setObjectName(QStringLiteral("StyleFailure"));
    statusBar()->addPermanentWidget(label);
}

void TForm1::ProgNames(QObject *)
{
    m_chain->setPageLines({});
    ListBox1->addItems(ListWindowTitles(m_env.services.topLevelWindows()));
}
