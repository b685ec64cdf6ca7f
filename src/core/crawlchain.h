#pragma once
// The SD-card crawl and the automatic chain, without widgets.
//
// Map of the chain (who leads to whom):
//   openCard()            "Show SD": index page -> CamUrl (ends in "/sd")
//   indexPageLoaded()     index page loaded: SkipNextComplete consumed, or a day listing parsed
//                         -> folder list, FolderCursor = 0, Timer1 on, index page goes back;
//                         AutoSavePending set -> Timer2 on
//   Timer1 (500 ms)       folderTimerTick() -> searchTime(): next folder into the folder page,
//                         or, after the last one with AutoDownload set, downloadDue()
//   folderPageLoaded()    folder page loaded (LiveView ignores it): filesFound(), Timer1 on
//   Timer2 (1000 ms)      dayTimerTick(): AutoSavePending off, index page -> CamUrl/SaveDate
//   AutoStart_Timer (500) autoStartTick(): stamps from the clock; SaveDate before TodayStamp ->
//                         AutoDownload on, timer off, autoRunDue()
//   beginAutoRun()        AutoSavePending and AutoDownload on (then the caller opens the card
//                         of currentCamera()); the root listing it loads gives the days
//   dayDone()             the caller's download of currentDay() ended: the next day (Timer2),
//                         the next camera (cameraDue()), or autoRunFinished()
//   indexFailed()         the card or the day could not be listed: the next camera or day
//   folderFailed()        a folder of the walk could not be listed: the day is not complete
//   cancelAutoRun()       "Show SD" pressed by the user: nothing follows the walk any more
//
// Flags in ChainState:
//   SkipNextComplete      set when the index page goes back after a day listing; the return
//                         page's load (and its error) is not looked at
//   AutoSavePending       the next index page opens a day (Timer2); off once the day is opened
//   AutoDownload          the walk's end asks for the download; the download clears it
//   LiveView              the folder page shows the live view: its loads are no folder pages
//   DownloadDone          a file of the running download has ended, or the run was cancelled
//
// Who drives it in the window (AutoRunner does the same without one):
//   WebBrowser1 documentComplete -> indexPageLoaded(); navigateError -> indexFailed()
//   WebBrowser2 documentComplete -> folderPageLoaded(); navigateError -> folderFailed()
//   "Show SD" click               -> cancelAutoRun() (the user's press only), openCard()
//   autoRunDue()                  -> "AutoSave", Sender the timer: beginAutoRun(), "Show SD"
//   downloadDue()                 -> "Download", Sender the window; its run's end -> dayDone()
//   cameraDue()                   -> openCard() of currentCamera()
//   autoRunFinished()             -> the stored last day; "Fini" closes the window
#include "listing.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

/// One page of a listing that can be sent to a URL and read once loaded (the embedded
/// browser implements it; so can a fetcher without a view).
class ListingPage
{
  public:
    virtual ~ListingPage() = default;
    /// Starts loading a URL; the owner reports the loaded page to the chain.
    virtual void navigate(const QString &url) = 0;
    /// Reloads the page before the current one; false (and nothing happens) without one.
    virtual bool goBack() = 0;
    virtual bool hasDocument() const = 0;
    /// The loaded page's source, each byte one character.
    virtual QString documentSource() const = 0;
};

/// The variables the crawl and the automatic chain pass between their steps.
struct ChainState {
    int FolderCursor = 0;
    int JpgCount = 0;
    int VideoCount = 0;
    QString CamUrl;
    QString TodayStamp;
    QString SaveDate;
    QString ItemHour;
    QString TimeVon;
    QString TimeBis;
    bool AutoDownload = false;
    bool AutoSavePending = false;
    bool SkipNextComplete = false;
    bool LiveView = false;
    bool DownloadDone = false;
};

/// One camera of an unattended run.
struct AutoCamera {
    QString address;
    QString user;
    QString password;
    QString folder; // below the save folder; empty: the save folder itself
};

/// What an unattended run covers.
struct AutoRunPlan {
    QList<AutoCamera> cameras;
    bool catchUp = false; // every day after lastDay the card lists, not yesterday only
    QString lastDay;      // YYYYMMDD of the last completed run; empty: none
};

/// How a day's download ended.
enum class DayOutcome { Stored, Failed, Cancelled };

namespace autorun
{

/// The day folders (YYYYMMDD) the card's root listing links to, oldest first, no duplicates.
QStringList cardDays(const QString &rootSource);
/// The days to fetch: with a valid lastDay, the listed days after it up to yesterday; without
/// one, yesterday only.
QStringList daysToFetch(const QStringList &cardDays, const QString &lastDay,
                        const QString &yesterday);
/// A folder name for a camera address: scheme, user information and path dropped, every
/// character other than a letter, digit, '.' or '-' made '_'.
QString cameraFolderName(const QString &address);
/// The cameras of the camera list's rows (the first row is the header), each with its folder:
/// rows without an address are skipped, and a camera whose folder is taken already is the
/// same camera listed twice.
QList<AutoCamera> listedCameras(const QList<QStringList> &rows);
/// The day the stored last day moves to after a run up to yesterday: the day before the
/// earliest failed day, never back; lastDay unchanged when a camera failed as a whole.
QString completedThrough(const QString &lastDay, const QString &yesterday,
                         const QStringList &failedDays, bool cameraFailed);

} // namespace autorun

/// What the parses let through besides the hour window (which lies in the state).
struct CrawlOptions {
    bool pictures = true;
    bool videos = true;
    int step = 2; // below 1 counts as 1
};

/// Walks one day of the card: the day listing's hour folders one after the other, each folder
/// page's files through the type, hour and step tests; and starts the automatic run.
class CrawlChain final : public QObject
{
    Q_OBJECT
  public:
    /// The state, both pages and the clock stay the caller's; the timers are the chain's own.
    CrawlChain(ChainState &state, ListingPage *index, ListingPage *folder,
               std::function<QDateTime()> now, QObject *parent = nullptr);

    QTimer *folderTimer() const { return m_folderTimer; }
    QTimer *dayTimer() const { return m_dayTimer; }
    QTimer *autoStartTimer() const { return m_autoStartTimer; }

    void setOptions(const CrawlOptions &options) { m_options = options; }
    CrawlOptions options() const { return m_options; }

    /// The folder entries of the last day listing (lines as a text box holds them).
    const QStringList &folderList() const { return m_folderList; }
    /// The page lines as the last index-page load or folder-page parse left them.
    const QStringList &pageLines() const { return m_pageLines; }

    /// Sends the index page to the card: CamUrl := camUrl, with "/sd" unless it holds one.
    void openCard(const QString &camUrl);
    /// Marks the automatic run: the next index page opens SaveDate's folder, the walk's end
    /// asks for the download.
    void beginAutoRun(const AutoRunPlan &plan);
    /// Drops the unattended run (a click on "Show SD"): nothing follows the walk any more.
    void cancelAutoRun() { m_runActive = false; }
    bool autoRunActive() const { return m_runActive; }
    /// The camera the unattended run is at.
    AutoCamera currentCamera() const { return m_plan.cameras.value(m_camera); }
    /// The day the unattended run fetches; SaveDate outside a run.
    QString currentDay() const;
    /// The download of currentDay() ended.
    void dayDone(DayOutcome outcome);
    /// The index page could not be loaded (status as the browser reports it).
    void indexFailed(int status);
    /// A folder of the walk could not be loaded: the day is not complete.
    void folderFailed();

    /// Replaces the page lines (the page-lines text box is also written by others).
    void setPageLines(const QStringList &lines);

    void indexPageLoaded();
    void folderPageLoaded();
    void folderTimerTick();
    void searchTime();
    void dayTimerTick();
    void autoStartTick();

  signals:
    void pageLinesChanged(const QStringList &lines);
    void folderListChanged(const QStringList &entries);
    /// A day listing is being parsed: the selection list starts empty.
    void dayListingFound();
    /// A folder entry is being opened (or found unusable).
    void folderOpening();
    /// The folder page is on its way to a folder.
    void folderNavigating();
    /// Files of one folder page that passed every test, and the walk's counts so far.
    void filesFound(const QList<listing::FileItem> &files, int jpgCount, int videoCount);
    /// The walk ended while AutoDownload is set.
    void downloadDue();
    /// The automatic run is due (from the start timer).
    void autoRunDue();
    /// The unattended run goes on with the next camera: open currentCamera()'s card.
    void cameraDue();
    /// The unattended run has ended; lastDay is the day it completed through (maybe the old).
    void autoRunFinished(const QString &lastDay);

  private:
    void dayListingParse(int a, int b);
    void setFolderList(const QStringList &entries);
    void nextCamera();
    void finishRun();

    ChainState &m_state;
    ListingPage *m_index;
    ListingPage *m_folder;
    std::function<QDateTime()> m_now;
    CrawlOptions m_options;
    QTimer *m_folderTimer;
    QTimer *m_dayTimer;
    QTimer *m_autoStartTimer;
    bool m_runActive = false;
    AutoRunPlan m_plan;
    int m_camera = 0;
    QStringList m_days; // of the current camera; empty until its root listing has loaded
    int m_dayIndex = 0;
    QStringList m_failedDays;
    bool m_cameraFailed = false;
    // What the two text boxes hold at design time.
    QStringList m_folderList{QStringLiteral("..")};
    QStringList m_pageLines{QStringLiteral("M1")};
};
