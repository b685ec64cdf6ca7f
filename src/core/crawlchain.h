#pragma once
// The SD-card crawl and the unattended chain, without widgets.
//
// Map of the chain (who leads to whom):
//   openCard()            "Show SD": index page -> CamUrl (ends in "/sd")
//   index page answers    each answer is matched to the request it belongs to: the card (its
//                         days give the run's days; AutoSavePending -> Timer2 on), a day (its
//                         listing parsed -> folder list, FolderCursor = 0, Timer1 on, the index
//                         page goes back), the go-back (not looked at), or a page the user
//                         opened (parsed when it is a day listing)
//   Timer1 (500 ms)       folderTimerTick() -> searchTime(): next folder into the folder page
//                         (rows that name no folder are skipped with a note), or, after the
//                         last one with AutoDownload set, downloadDue()
//   folder page answers   the one the walk asked for: filesFound(), Timer1 on
//   Timer2 (1000 ms)      dayTimerTick(): AutoSavePending off, index page -> CamUrl/day
//   AutoStart_Timer (500) autoStartTick(): stamps from the clock; SaveDate before TodayStamp ->
//                         AutoDownload on, timer off, autoRunDue()
//   beginAutoRun()        AutoSavePending and AutoDownload on (then the driver opens the card
//                         of currentCamera()); the root listing it loads gives the days
//   takeDownload()        a download operation starts: it takes the walk's AutoDownload
//   dayDone()             the download of currentDay() ended: the next day (Timer2), the next
//                         camera (cameraDue()), or autoRunFinished()
//   cancelAutoRun()       "Show SD" pressed by the user: nothing follows the walk any more
//   stopRun()             ended from outside: nothing further is asked for
//
// Every request of the chain has an id, and every answer, failure or abandonment names the
// request it belongs to: the chain acts on what it asked, never on which page arrived last.
// Every outcome has an end: a card or day that cannot be listed ends that day (or camera)
// with a report, and the run goes on; a folder page that fails is kept for the day's report
// and the walk goes on; a run in which nothing moved for kStallMs ends.
//
// Flags in ChainState, written by the chain alone:
//   AutoSavePending       the card's answer opens a day (Timer2); off once the day is opened
//   AutoDownload          the walk's end asks for the download; the download takes it
//   LiveView              the camera's live view was opened last (the folder panel stays)
#include "listing.h"
#include "listingpage.h"
#include "runlog.h"
#include "runplan.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QTimer;

/// The variables the crawl and the unattended chain pass between their steps.
struct ChainState {
    int FolderCursor = 0;
    int JpgCount = 0;
    int VideoCount = 0;
    QString CamUrl;
    QString TodayStamp;
    QString SaveDate;
    QString TimeVon = QStringLiteral("08:00");
    QString TimeBis = QStringLiteral("16:59");
    bool AutoDownload = false;
    bool AutoSavePending = false;
    bool LiveView = false;
};

/// What a download operation takes from the chain when it starts.
struct DownloadTake {
    bool automatic = false; // AutoDownload was set: no message when nothing is new
    bool chainDay = false;  // the download of the unattended run's current day: its end goes
                            // to dayDone()
};

/// Walks one day of the card: the day listing's hour folders one after the other, each folder
/// page's files through the type, hour and step tests; and runs the unattended chain over days
/// and cameras.
class CrawlChain final : public QObject
{
    Q_OBJECT
  public:
    /// A run in which no page and no file moved for this long ends.
    static constexpr int kStallMs = 5 * 60 * 1000;

    /// Both pages and the clock stay the caller's; the state and the timers are the chain's.
    CrawlChain(ListingPage *index, ListingPage *folder, std::function<QDateTime()> now,
               QObject *parent = nullptr);

    const ChainState &state() const { return m_state; }

    const QTimer *folderTimer() const { return m_folderTimer; }
    const QTimer *dayTimer() const { return m_dayTimer; }
    const QTimer *autoStartTimer() const { return m_autoStartTimer; }

    void setOptions(const runplan::CrawlOptions &options) { m_options = options; }
    /// The options are asked for at every page load (the window's controls may change).
    void setOptionsSource(std::function<runplan::CrawlOptions()> source)
    {
        m_optionsSource = source;
    }
    runplan::CrawlOptions options() const
    {
        return m_optionsSource ? m_optionsSource() : m_options;
    }
    /// Tests shorten the stall limit.
    void setStallLimit(int ms) { m_stallLimitMs = ms; }

    /// TodayStamp and SaveDate from the clock's now.
    void stampToday(const QDateTime &now);
    /// SaveDate as the settings file kept it (the next stamp replaces it).
    void restoreSaveDate(const QString &day) { m_state.SaveDate = day; }
    /// The hour window the tests of the day and folder pages use, "HH:MM" each.
    void setHourWindow(const QString &timeVon, const QString &timeBis);

    /// The folder entries of the last day listing (lines as a text box holds them).
    const QStringList &folderList() const { return m_folderList; }
    /// The page lines as the last index-page load or folder-page parse left them.
    const QStringList &pageLines() const { return m_pageLines; }

    /// Sends the index page to the card: CamUrl := camUrl, with "/sd" unless it holds one; the
    /// live view ends.
    void openCard(const QString &camUrl);
    /// The camera's live view is opened with camUrl.
    void openLiveView(const QString &camUrl);
    /// An activation arms the start timer (AutoDL ticked) or disarms it; nothing changes while
    /// a run is under way.
    void armAutoStart(bool on);
    /// Starts the unattended run: the card's answer opens the first day, the walk's end asks
    /// for the download. False (and nothing changes) while a run is under way.
    bool beginAutoRun(const runplan::Plan &plan);
    /// Drops the unattended run (a click on "Show SD"): the walk goes on, nothing follows it.
    void cancelAutoRun();
    /// Ends everything from outside (a service stop): no timer runs, no page is asked for, and
    /// answers still on their way are not looked at.
    void stopRun();
    bool autoRunActive() const { return m_runActive; }
    /// Whether the run ended because nothing moved for kStallMs.
    bool stalledOut() const { return m_stalledOut; }
    /// The camera the unattended run is at.
    runplan::Camera currentCamera() const { return m_plan.cameras.value(m_camera); }
    /// The day the unattended run fetches; SaveDate outside a run.
    QString currentDay() const;
    /// Whether the walk over the day's folders is under way (from the day listing to the tick
    /// after its last folder page).
    bool walking() const { return m_walking; }
    /// The folder pages of the current walk that could not be read: path, reason.
    const QVector<QPair<QString, QString>> &folderFailures() const { return m_folderFailures; }
    /// The day (YYYYMMDD) of the last day listing parsed, as its title names it.
    const QString &walkedDay() const { return m_walkedDay; }
    /// The rows of the current day listing that named no folder of the card, skipped.
    const QStringList &skippedRows() const { return m_skippedRows; }
    /// Files of the walk's day that only the step rule left out.
    int leftByStep() const { return m_leftByStep; }
    /// The report of the current day so far (camera, day, the folder pages that failed, the
    /// rows skipped); the day-run adds its download's results.
    RunReport dayReport() const;

    /// A download operation starts: it takes AutoDownload (the walk's end asks for nothing
    /// more). A download between two days of a run leaves the next day's download to come.
    DownloadTake takeDownload();
    /// The running download was cancelled by the user.
    void downloadCancelled();
    /// The download of currentDay() ended.
    void dayDone(runplan::DayOutcome outcome);
    /// A file of the run moved (drivers call it on their download's progress).
    void noteProgress();

    /// Replaces the page lines (the page-lines text box is also written by others).
    void setPageLines(const QStringList &lines);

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
    /// The walk opens folder `folder` (from 1) of `folders`.
    void walkProgress(int folder, int folders);
    /// The walk has read its last folder page (or found no further folder to open).
    void walkEnded();
    /// The card answered the index page with its listing (the camera and login work).
    void cardAnswered();
    /// Files of one folder page that passed every test, and the walk's counts so far.
    void filesFound(const QList<listing::FileItem> &files, int jpgCount, int videoCount);
    /// The walk ended while AutoDownload is set.
    void downloadDue();
    /// The automatic run is due (from the start timer).
    void autoRunDue();
    /// The unattended run goes on with the next camera: open currentCamera()'s card.
    void cameraDue();
    /// A day or a camera of the run ended without a download; report tells why.
    void runReport(const RunReport &report);
    /// The stored last day may move on to day (after each completed day).
    void lastDayAdvanced(const QString &day);
    /// The camera with this folder (an all-cameras run) completed through day.
    void cameraDayAdvanced(const QString &folder, const QString &day);
    /// The unattended run has ended; lastDay is the day it completed through (maybe the old).
    void autoRunFinished(const QString &lastDay);

  private:
    friend struct CrawlChainTestAccess;
    // What the index page was asked for last, and by which request.
    enum class Asked { None, Card, Day, Back };
    struct IndexAsk {
        quint64 request = 0;
        Asked what = Asked::None;
    };
    Asked answered(const PageLoad &load);
    void onIndexLoaded(const PageLoad &load);
    void onIndexFailed(const PageLoad &load);
    void onIndexAbandoned(const PageLoad &load);
    void onFolderLoaded(const PageLoad &load);
    void onFolderFailed(const PageLoad &load);
    void onFolderAbandoned(const PageLoad &load);
    void cardListed(const QString &source, const QStringList &lines);
    void dayFailed(const QString &note, bool listingFailed, bool unusable, bool refused = false);
    void folderFailed(const QString &reason);
    void indexPageSteps(const QStringList &lines);
    void dayListingParse(int a, int b);
    void setFolderList(const QStringList &entries);
    RunReport reportOf(const QString &note) const;
    void dayEnded(bool held);
    void cameraFailed(const QString &note, bool unusable, bool refused = false);
    void advance();
    void nextDay();
    void nextCamera();
    void finishRun();
    void moved();
    void onStalled();

    ChainState m_state;
    ListingPage *m_index;
    ListingPage *m_folder;
    std::function<QDateTime()> m_now;
    runplan::CrawlOptions m_options;
    std::function<runplan::CrawlOptions()> m_optionsSource;
    QTimer *m_folderTimer;
    QTimer *m_dayTimer;
    QTimer *m_autoStartTimer;
    QTimer *m_stallTimer;
    int m_stallLimitMs = kStallMs;
    IndexAsk m_indexAsk;
    quint64 m_folderAsk = 0; // the folder page's request of the walk
    QString m_folderAskPath; // its folder path, named in the day's report
    bool m_runActive = false;
    bool m_stalledOut = false;
    bool m_walking = false;
    bool m_dayOpen = false; // the run's current day has been listed and not yet downloaded
    runplan::Plan m_plan;
    int m_camera = 0;
    QStringList m_days; // of the current camera; empty until its root listing has loaded
    int m_dayIndex = 0;
    runplan::RunProgress m_progress;
    QString m_through;       // what lastDayAdvanced told last
    QStringList m_marksTold; // per camera, what cameraDayAdvanced told last
    QVector<QPair<QString, QString>> m_folderFailures;
    QStringList m_skippedRows;
    int m_leftByStep = 0;
    QString m_walkedDay;
    // What the two text boxes hold at design time.
    QStringList m_folderList{QStringLiteral("..")};
    QStringList m_pageLines{QStringLiteral("M1")};
};
