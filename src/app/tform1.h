#pragma once
// The main window: owns every control, timer and the viewer state, and turns events into calls.
#include "appenv.h"
#include "camera/dayrun.h"
#include "camera/preview.h"
#include "core/cameralist.h"
#include "core/downloadplan.h"
#include "core/listing.h"
#include "core/runlog.h"
#include "core/runplan.h"
#include "core/settings.h"
#include "core/viewerstate.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <span>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimeEdit;
class QTimer;
class QWindow;
class QFrame;
class QFileSystemWatcher;
class QMenu;
class QShortcut;

class ActivityView;
class AnchorLayout;
class CameraGrid;
class CheckList;
class CrawlChain;
class DirectoryEdit;
class GradientLabel;
class ListingBrowser;
class PageLoader;
class PictureView;
class SpinEdit;
class Timeline;
class ThumbnailView;
class WebCopy;

/// A setting that one plain control of the window shows, found by the control's object name.
struct SettingControl {
    settings::Id key;
    const char *objectName;
};
/// The settings shown by plain controls; the others the window reads and writes by hand.
std::span<const SettingControl> settingControls();

class TForm1 final : public QMainWindow
{
    Q_OBJECT
  public:
    /// How much of the window is made before it first shows.
    enum class Build {
        Whole,      ///< every control (tests poke them right away)
        ShownFirst, ///< the first screen; the listing views, the page, folder and diagnosis
                    ///< lists and the camera list follow once the event loop runs
    };
    explicit TForm1(AppEnv env, Build build = Build::Whole, QWidget *parent = nullptr);
    ~TForm1() override;
    /// Makes the controls that Build::ShownFirst left out; does nothing once they are there.
    void completeControls();

    ViewerState &state() { return m_state; }
    const AppEnv &env() const { return m_env; }
    /// The folder a save or gallery folder text names (relative ones lie in the program folder).
    QString resolvedFolder(const QString &typed) const
    {
        return settings::resolveFolder(typed, m_env.exeDir);
    }
    /// How often FormActivate has run (tests).
    int activationCount() const { return m_activations; }

    // The handlers run for the user's actions and for the program's own calls. A call whose
    // Sender is the window itself (this) is the program's own, at activation or from the
    // unattended run: it asks no questions. Any other Sender is the control the user worked or
    // the timer that fired; "Show SD" pressed by the user also ends an unattended run.

    // Lifecycle
    void FormCreate();
    void FormActivate();
    void FormClose();
    void GradientLabel1Click();
    void Clear_AdvCheckBoxClick() {}
    void RW_Ini(bool read);
    void ProgNames(QObject *Sender);
    /// Tells the user, in the status line and for as long as the program runs, that the visual
    /// style could not be applied.
    void ShowStyleFailure(const QString &error);
    /// The close at the end of the session or on a signal: as the user's close, but it asks
    /// nothing, since nobody may be there to answer; another program is left to the system.
    void CloseFromOutside();

    // Camera list and live view
    void UserData();
    void Url_viewClickCell(int ARow, int ACol);
    void Url_viewDblClickCell(int ARow, int ACol);
    void Url_viewMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint pos);
    void IPURL_AdvEditClick();
    void User_AdvEditClick();
    void PW_AdvEditClick();
    void User_AdvEditExit();
    void PW_AdvEditExit();
    void ShowCam_AdvGlowButtonClick(QObject *Sender);
    /// Replaces the camera list by the file's content (when it exists and is not empty).
    void LoadCameraList();
    /// Writes the camera list; false when the file could not be written.
    bool SaveCameraList();

    // SD-card crawl and selection list
    void ShowSD_AdvGlowButtonClick(QObject *Sender);
    void WebBrowser2NavigateComplete2();
    void AdvTimePickerDropDown1Change();
    void AdvTimePickerDropDown2Change();
    void HTMLCheckList1CheckClick(int Index);
    void HTMLCheckList1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint pos);
    void AdvOfficeCheckBox1Click();
    /// The folder list: Memo2's lines (entries of the walk).
    const QStringList &folderList() const;
    /// The page lines: Memo1's lines as the last page load or folder-page parse left them.
    const QStringList &pageLines() const;
    /// The crawl and the automatic chain behind these handlers.
    CrawlChain *chain() const { return m_chain; }
    /// The totals of the unattended run under way, or of the last one.
    const RunTotals &autoRunTotals() const { return m_autoTotals; }

    // Download, preview, automatic run
    void Download_AdvGlowButtonClick(QObject *Sender);
    void WebCopy1FileDone(int idx);
    void WebCopy1CopyCancel();
    void AutoStart_CheckBoxClick(QObject *Sender);
    void AutoSave_AdvGlowButtonClick(QObject *Sender);
    /// One step of the camera-file preview ("next" while the thumbnail strip is hidden).
    void PreviewStep(QObject *Sender);

    // Gallery, slideshow, cleanup
    void Show_AdvGlowButtonClick(QObject *Sender);
    void PC_DirectoryEditChange();
    /// Refills the gallery after the program's own conversion wrote new .mp4 files.
    void refillAfterConversion();
    void NoVideos_AdvOfficeCheckBoxClick();
    void ImageEnMView1ImageSelect(int index);
    void ImageEnMView1DblClick();
    void BitBtn1Click();
    void Next_AdvGlowButtonClick(QObject *Sender);
    void ImageEnView1Click();
    void Fini_AdvGlowButtonClick(QObject *Sender);
    void Cont_CheckBoxClick();
    void Cont_TimerTimer();
    void Step_SpinEditChange();
    void Step_SpinEditDownClick();
    void ClearAfter_AdvOfficeCheckBoxClick(QObject *Sender);

    // Converter
    void Convert_AdvGlowButtonClick(QObject *Sender);
    void ImageEnView1DblClick();
    /// At close: offers to close the converter found by the last form filling.
    void CloseConverterOnExit();

    // Controls, named as on screen.
    QWidget *LeftArea = nullptr;
    QFrame *Panel1 = nullptr;
    ListingBrowser *WebBrowser1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QFrame *AdvPanel1 = nullptr;
    ListingBrowser *WebBrowser2 = nullptr;
    ThumbnailView *ImageEnMView1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QCheckBox *NoVideos_AdvOfficeCheckBox = nullptr;
    PictureView *ImageEnView1 = nullptr;
    DirectoryEdit *PC_DirectoryEdit = nullptr;
    QFrame *Next_Panel = nullptr;
    QCheckBox *Cont_CheckBox = nullptr;
    SpinEdit *Step_SpinEdit = nullptr;
    QPushButton *Next_AdvGlowButton = nullptr;
    QPushButton *Fini_AdvGlowButton = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QFrame *Panel2 = nullptr;
    GradientLabel *GradientLabel1 = nullptr;
    QFrame *Panel4 = nullptr;
    QCheckBox *AdvOfficeCheckBox1 = nullptr;
    CheckList *HTMLCheckList1 = nullptr;
    CameraGrid *Url_view = nullptr;
    QCheckBox *AutoStart_CheckBox = nullptr;
    QCheckBox *Fini_AdvOfficeCheckBox = nullptr;
    QCheckBox *CatchUp_CheckBox = nullptr;
    QCheckBox *AllCameras_CheckBox = nullptr;
    SpinEdit *Connections_SpinEdit = nullptr;
    QCheckBox *ClearAfter_AdvOfficeCheckBox = nullptr;
    SpinEdit *Clear_AdvSpinEdit = nullptr;
    QCheckBox *Jpg_CheckBox = nullptr;
    QCheckBox *Video_checkbox = nullptr;
    QTimeEdit *AdvTimePickerDropDown1 = nullptr;
    QTimeEdit *AdvTimePickerDropDown2 = nullptr;
    QLabel *Label1 = nullptr;
    SpinEdit *Step_AdvSpinEdit = nullptr;
    QPushButton *Download_AdvGlowButton = nullptr;
    DirectoryEdit *Save_DirectoryEdit = nullptr;
    QLineEdit *IPURL_AdvEdit = nullptr;
    QPushButton *AutoSave_AdvGlowButton = nullptr;
    QLineEdit *User_AdvEdit = nullptr;
    QLineEdit *PW_AdvEdit = nullptr;
    QPushButton *Show_AdvGlowButton = nullptr;
    QPushButton *Convert_AdvGlowButton = nullptr;
    QPushButton *ShowSD_AdvGlowButton = nullptr;
    QPushButton *ShowCam_AdvGlowButton = nullptr;
    WebCopy *WebCopy1 = nullptr;
    // The day timelines and the activity controls.
    Timeline *DayTimeline = nullptr;
    Timeline *SDTimeline = nullptr;
    QCheckBox *EventsOnly_CheckBox = nullptr;
    QSlider *Sensitivity_Slider = nullptr;
    ActivityView *activityView() const { return m_activity; }

    // The chain's own; only the chain starts and stops them.
    const QTimer *Timer1 = nullptr;
    const QTimer *Timer2 = nullptr;
    const QTimer *AutoStart_Timer = nullptr;
    QTimer *Cont_Timer = nullptr;

    /// The strip's context menu for the current selection (the caller owns it).
    QMenu *buildGalleryMenu();
    /// The day line's context menu for the mark nearest to x.
    QMenu *buildTimelineMenu(int x);
    /// The picture view on the whole screen, or back in the window.
    void togglePictureFullScreen();
    /// Puts the files of the last move to the trash back.
    void undoTrash();
    bool pictureFullScreen() const;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildControls();
    void buildLeftArea();
    void buildRightColumn();
    /// The controls the first screen does not show: hidden panels and lists.
    void buildHiddenControls();
    void connectControls();
    void connectHiddenControls();
    void setReadingTabOrder();
    /// Widens captioned controls to the machine's fonts; places the retention days in their gap.
    void fitCaptions();
    void onFocusWindowChanged(QWindow *window);

    // The window's own life (tform1.cpp).
    AppEnv m_env; // m_env.network is set from the constructor on
    ViewerState m_state;
    int m_activations = 0;
    bool m_otherWindowHadFocus = false;
    bool m_closed = false;
    bool m_closingFromOutside = false;
    // Settings are being read into the controls while the window is made: the strip is filled
    // when the window first becomes active, not once for every folder the settings pass.
    bool m_constructing = true;
    // The loaders behind the two listing views; the views themselves may come later.
    PageLoader *m_cardLoader = nullptr;
    PageLoader *m_folderLoader = nullptr;

    // Settings and controls (tform1_settings.cpp).
    void applySetting(settings::Id id, const QVariant &value);
    QVariant currentSetting(settings::Id id) const;
    void placeWindow(const QRect &outer);
    /// The outer bounds that fit the screen the window lands on, for the given frame size.
    QRect fittedPlacement(const QRect &outer, const QSize &frame) const;
    settings::SecretMemo m_storedPassword; // what "Version" held when the file was read
    bool m_settingsUnreadable = false;     // the file existed but could not be read
    QRect m_placement;                     // the outer geometry read from the file
    /// Tells once, in the status line, when stored passwords cannot be read or stored.
    void ReportKeyProblem();

    // The camera list and the live view (tform1_cameralist.cpp).
    cameralist::PasswordMemo m_storedCameraPasswords; // the password cells as the file held them
    void openLiveView(const QString &camUrl);
    QString liveViewFolder() const;
    /// Stops the slideshow and unticks "continue" without running its handler.
    void stopSlideshowQuietly();
    void showLivePanels();
    /// Lists the running tools in the diagnosis list; whether a browser is among them.
    bool browserListed();
    void browserNotFound();
    QStringList m_liveViewPages;        // private pages not yet removed
    QPointer<QWidget> m_listOpenedFrom; // the field the camera list was opened from by key

    // Show SD, browsing and the chain (tform1_crawl.cpp).
    void wireChain();
    void showCardPanels();
    /// Opens the card of the camera the address, user and password fields name.
    void openTypedCamera();
    /// The crawl's options as the controls show them now.
    runplan::CrawlOptions crawlOptions() const;
    void showPageLines(const QStringList &lines);
    void showFolderList(const QStringList &entries);
    /// The unattended run from what the controls would store, the check boxes and the
    /// camera list: the same rule as the run without a window.
    runplan::Setup autoRunSetup() const;
    /// Each camera of the camera list once, each with a folder of its own.
    QList<runplan::Camera> listedCameras() const;
    /// Sends the index browser to the camera the unattended run is at.
    void openAutoCamera();
    void autoRunFinished(const QString &lastDay);
    void addFoundFiles(const QList<listing::FileItem> &files, int jpgCount, int videoCount);
    int stepValue() const;
    CrawlChain *m_chain = nullptr;

    // Download, preview and the unattended run (tform1_download.cpp).
    void wireDownload();
    void WebCopy1RunEnded();
    void updateDownloadButton();
    void dayRunEnded(const RunReport &report, DayRun::Start how);
    runplan::Camera typedCamera() const;
    QVector<downloadplan::PlanLine> planLines() const;
    void showPreview(const PreviewOutcome &preview);
    void logDownloadCutByClose();
    void closeOrTellAfterRun(const QString &message);
    void logRun(const RunReport &report);
    void storeLastAutoDay(const QString &day);
    void storeCameraDay(const QString &folder, const QString &day);
    QString settingsFileNow() const;
    bool settingsWritableNow();
    void tellSettingsUnsaved(const QString &problem);
    QString unwrittenSettings() const;
    QString runLogPath() const;
    void tellHandRunEnd(const RunReport &report);
    void walkStep(int folder, int folders);
    void walkDone();
    std::optional<runplan::Camera> m_recordOnAnswer; // Show SD's camera, once the card answers
    RunTotals m_autoTotals;       // of the unattended run under way (or the last one)
    QStringList m_autoDayFolders; // its day folders that got files
    // Each listed file's size as its folder page gives it, and how exact that is.
    QHash<QString, QPair<qint64, qint64>> m_listedBytes;
    DayRun *m_dayRun = nullptr;
    bool m_downloadWired = false;
    bool m_closeAfterRun = false; // "Fini": close once the running transfer has ended
    CameraPreview m_preview;

    // Gallery, slideshow, cleanup, delete and full screen (tform1_gallery*.cpp,
    // tform1_fullscreen.cpp).
    ActivityView *m_activity = nullptr;
    bool m_galleryStatusShown = false; // the status line tells of a missing gallery folder
    /// Watches the gallery folder, or its nearest existing parent while it is not there.
    void watchGalleryFolder();
    void galleryFolderChanged();
    void addGalleryMenu();
    void addTimelineMenu();
    /// "Tagesfilm …" and "Ereignis als Film" (for the event `file` belongs to) into a menu.
    void addFilmActions(QMenu *menu, const QString &folder, const QString &file);
    /// "Öffnen mit …": the system's chooser, else the programs the desktop names for the file
    /// in a menu, else (and from that menu) a file picker of programs.
    void openWithProgram(const QString &file);
    void offerPrograms(const QString &file);
    void pickProgram(const QString &file);
    void addFullScreenKeys();
    QList<QShortcut *> m_fullScreenKeys;   // Escape and the stepping keys, live on full screen
    QList<QWidget *> m_hiddenOnFullScreen; // what sat over the picture in the window
    QRect m_pictureGeometry;               // of the picture view in the window
    void stepBack();
    QList<QPair<QString, QString>>
        m_lastTrashed; // the last move to the trash: file, its place there
    void trashSelected(const QStringList &files);
    /// Selects the file (or, when gone, the item now at the row) and keeps the strip's scroll.
    void keepStripPlace(const QString &file, int row, int scroll);

    QFileSystemWatcher *m_galleryWatcher = nullptr;
    QTimer *m_gallerySettle = nullptr;
    bool vendorPlayerRuns() const;
    /// Deletes the strip's selected files; the ones that could not be deleted.
    QStringList deleteSelectedFiles();
    /// Whether the cleanup may run in saveDir: a real folder and, asked by the user, confirmed.
    bool cleanupMayRun(const QString &saveDir, bool silent);

    // The vendor's converter (tform1_converter.cpp).
    /// The tool programs among the running ones, also shown in ListBox1.
    QStringList showToolProcesses(const std::vector<std::string> &executables);
    /// Lists the running tools in the diagnosis list; whether the converter is among them.
    bool converterListed();
    /// Starts the vendor's converter; false when the program converts by itself instead.
    bool startConverter();
    void findConverterTitle();
    void fillConverter();
};
