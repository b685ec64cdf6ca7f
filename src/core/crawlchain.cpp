#include "crawlchain.h"

#include "MyTools.h"
#include "camurl.h"

#include <QTimer>
#include <QUrl>

#include <utility>

namespace
{

// Enabling a running timer leaves its current interval running, as a timer's enabled flag does.
void enable(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}

// The parent owns the timer. It is created stopped and repeating, so a tick handler that wants a
// single shot has to stop it itself.
QTimer *makeTimer(QObject *parent, const char *name, int ms)
{
    auto *t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(ms);
    return t;
}

// Whether a page is one of the card's listings: its first line names a folder of the card.
bool isCardListing(const QString &source)
{
    // Only the first 50 characters of the first line count, and letter case matters. An empty page
    // is no listing.
    const QStringList lines = listing::memoLines(source);
    return !lines.isEmpty() && lines.first().left(50).contains(QLatin1String("Index of /sd"));
}

} // namespace

CrawlChain::CrawlChain(ListingPage *index, ListingPage *folder, std::function<QDateTime()> now,
                       QObject *parent)
    : QObject(parent), m_index(index), m_folder(folder), m_now(std::move(now)),
      m_folderTimer(makeTimer(this, "Timer1", 500)), m_dayTimer(makeTimer(this, "Timer2", 1000)),
      m_autoStartTimer(makeTimer(this, "AutoStart_Timer", 500)),
      m_stallTimer(makeTimer(this, "StallTimer", kStallMs))
{
    m_stallTimer->setSingleShot(true);
    connect(m_folderTimer, &QTimer::timeout, this, &CrawlChain::folderTimerTick);
    connect(m_dayTimer, &QTimer::timeout, this, &CrawlChain::dayTimerTick);
    connect(m_autoStartTimer, &QTimer::timeout, this, &CrawlChain::autoStartTick);
    connect(m_stallTimer, &QTimer::timeout, this, &CrawlChain::onStalled);
    connect(m_index, &ListingPage::loaded, this, &CrawlChain::onIndexLoaded);
    connect(m_index, &ListingPage::failed, this, &CrawlChain::onIndexFailed);
    connect(m_index, &ListingPage::abandoned, this, &CrawlChain::onIndexAbandoned);
    connect(m_folder, &ListingPage::loaded, this, &CrawlChain::onFolderLoaded);
    connect(m_folder, &ListingPage::failed, this, &CrawlChain::onFolderFailed);
    connect(m_folder, &ListingPage::abandoned, this, &CrawlChain::onFolderAbandoned);
}

void CrawlChain::stampToday(const QDateTime &now)
{
    m_state.TodayStamp = DateStamp(now.date());
    m_state.SaveDate = DateStamp(now.addDays(-1).date());
}

void CrawlChain::setHourWindow(const QString &timeVon, const QString &timeBis)
{
    m_state.TimeVon = timeVon.left(5);
    m_state.TimeBis = timeBis.left(5);
}

void CrawlChain::openCard(const QString &camUrl)
{
    m_state.LiveView = false;
    m_state.CamUrl = camUrl;
    if (!m_state.CamUrl.contains(QLatin1String("/sd")))
        m_state.CamUrl += QLatin1String("/sd");
    m_folderFailures.clear();
    m_skippedRows.clear();
    moved();
    m_indexAsk = {m_index->navigate(m_state.CamUrl), Asked::Card};
}

void CrawlChain::openLiveView(const QString &camUrl)
{
    m_state.LiveView = true;
    m_state.CamUrl = camUrl;
}

void CrawlChain::armAutoStart(bool on)
{
    if (m_runActive)
        return; // an activation during a run (the progress dialog gave the focus back)
    if (on)
        m_autoStartTimer->start();
    else
        m_autoStartTimer->stop();
}

bool CrawlChain::beginAutoRun(const runplan::Plan &plan)
{
    if (m_runActive)
        return false; // a run is not started over by itself
    m_state.AutoSavePending = true;
    m_state.AutoDownload = true;
    m_autoStartTimer->stop();
    m_plan = plan;
    if (m_plan.cameras.isEmpty())
        m_plan.cameras.push_back({});
    m_runActive = true;
    m_stalledOut = false;
    m_camera = 0;
    m_days.clear();
    m_dayIndex = 0;
    m_dayOpen = false;
    m_progress = runplan::RunProgress(m_plan, m_state.SaveDate);
    m_through = m_plan.lastDay;
    m_marksTold.clear();
    for (int c = 0; c < m_plan.cameras.size(); ++c)
        m_marksTold << runplan::startDay(m_plan, c);
    moved();
    return true;
}

void CrawlChain::cancelAutoRun()
{
    m_state.AutoDownload = false;
    m_state.AutoSavePending = false;
    m_runActive = false;
    m_dayOpen = false;
    m_dayTimer->stop();
    m_stallTimer->stop();
}

void CrawlChain::stopRun()
{
    cancelAutoRun();
    m_folderTimer->stop();
    m_autoStartTimer->stop();
    m_walking = false;
    m_indexAsk = {};
    m_folderAsk = 0;
}

QString CrawlChain::currentDay() const
{
    // The index is out of range before the root listing has filled m_days and again after the last
    // day; SaveDate stands in both times.
    if (m_runActive && m_dayIndex < m_days.size())
        return m_days.at(m_dayIndex);
    return m_state.SaveDate;
}

void CrawlChain::noteProgress()
{
    moved();
}

// Restarts the stall countdown. Outside a run it does nothing, so beginAutoRun() has to set
// m_runActive before calling it.
void CrawlChain::moved()
{
    if (m_runActive)
        m_stallTimer->start(m_stallLimitMs);
}

void CrawlChain::onStalled()
{
    if (!m_runActive)
        return;
    m_stalledOut = true;
    m_folderTimer->stop();
    m_dayTimer->stop();
    m_state.AutoDownload = false;
    m_state.AutoSavePending = false;
    m_indexAsk = {};
    m_folderAsk = 0;
    m_walking = false;
    RunReport r = reportOf(QStringLiteral("seit %1 Minuten keine Antwort, Lauf beendet")
                               .arg(qMax(1, m_stallLimitMs / 60000)));
    r.cameraUnusable = true;
    emit runReport(r);
    finishRun();
}

RunReport CrawlChain::reportOf(const QString &note) const
{
    RunReport r;
    r.when = m_now();
    const runplan::Camera camera = currentCamera();
    r.camera = cameraWithoutCredentials(
        m_runActive ? composeCamUrl(camera.address, camera.user, camera.password) : m_state.CamUrl);
    r.day = currentDay();
    r.automatic = true;
    r.note = note;
    for (const auto &failure : m_folderFailures)
        r.failures.push_back({QStringLiteral("Ordner ") + failure.first, failure.second});
    r.foldersFailed = int(m_folderFailures.size());
    r.skipped = m_skippedRows;
    return r;
}

RunReport CrawlChain::dayReport() const
{
    return reportOf({});
}

DownloadTake CrawlChain::takeDownload()
{
    const bool automatic = m_state.AutoDownload;
    if (automatic && m_runActive && !m_dayOpen)
        return {}; // between two days of the run: the next day's own download is still to come
    m_state.AutoDownload = false;
    return {automatic, automatic && m_runActive};
}

void CrawlChain::downloadCancelled()
{
    m_state.AutoDownload = false;
}

void CrawlChain::dayDone(runplan::DayOutcome outcome)
{
    if (!m_runActive)
        return;
    moved();
    m_dayOpen = false;
    if (outcome == runplan::DayOutcome::Stored)
        m_progress.dayStored(m_camera, currentDay());
    else
        m_progress.dayHeld(m_camera);
    advance();
    if (outcome == runplan::DayOutcome::Cancelled) {
        finishRun(); // the user stopped it: no further day or camera
        return;
    }
    nextDay();
}

void CrawlChain::dayEnded(bool held)
{
    m_dayOpen = false;
    if (held)
        m_progress.dayHeld(m_camera);
    else
        m_progress.dayStored(m_camera, currentDay());
    advance();
    nextDay();
}

void CrawlChain::nextDay()
{
    if (++m_dayIndex < m_days.size()) {
        m_state.AutoDownload = true;
        enable(m_dayTimer);
        return;
    }
    m_progress.cameraDone(m_camera);
    advance();
    nextCamera();
}

void CrawlChain::cameraFailed(const QString &note, bool unusable, bool refused)
{
    RunReport r = reportOf(note);
    r.cameraUnusable = unusable;
    r.loginRefused = refused;
    r.listingFailed = !unusable;
    emit runReport(r);
    m_progress.dayHeld(m_camera);
    m_dayTimer->stop();
    m_state.AutoSavePending = false;
    nextCamera();
}

void CrawlChain::nextCamera()
{
    if (++m_camera < m_plan.cameras.size()) {
        m_days.clear();
        m_dayIndex = 0;
        m_dayOpen = false;
        m_state.AutoSavePending = true;
        m_state.AutoDownload = true;
        emit cameraDue();
        return;
    }
    finishRun();
}

void CrawlChain::advance()
{
    // A camera of its own folder keeps its own mark, so that one that keeps failing holds
    // back only itself.
    const QString mark = m_progress.mark(m_camera);
    const QString folder = currentCamera().folder;
    if (!folder.isEmpty() && !mark.isEmpty() && m_camera < m_marksTold.size() &&
        mark != m_marksTold[m_camera]) {
        m_marksTold[m_camera] = mark;
        emit cameraDayAdvanced(folder, mark);
    }
    const QString through = m_progress.through();
    if (through == m_through)
        return;
    m_through = through;
    emit lastDayAdvanced(through);
}

void CrawlChain::finishRun()
{
    m_runActive = false;
    m_dayOpen = false;
    m_stallTimer->stop();
    emit autoRunFinished(m_progress.through());
}

void CrawlChain::indexPageSteps(const QStringList &lines)
{
    setPageLines(lines);
    m_state.JpgCount = 0;
    m_state.VideoCount = 0;
}

CrawlChain::Asked CrawlChain::answered(const PageLoad &load)
{
    if (load.request == 0 || load.request != m_indexAsk.request)
        return Asked::None; // a page the user opened, or one of a request given up
    return std::exchange(m_indexAsk, {}).what;
}

void CrawlChain::onIndexLoaded(const PageLoad &load)
{
    const Asked asked = answered(load);
    moved();
    const QString source = m_index->hasDocument() ? m_index->documentSource() : QString();
    const QStringList lines = listing::memoLines(source);
    indexPageSteps(lines);
    if (asked == Asked::Back)
        return; // the page the index page went back to
    if (asked == Asked::Card && (isCardListing(source) || listing::isDayListing(lines)))
        emit cardAnswered();
    if (listing::isDayListing(lines)) {
        const bool runDay = m_runActive && asked == Asked::Day;
        const QString title = lines.first();
        m_walkedDay = title.mid(title.indexOf(QLatin1String("Index of /sd/")) + 13, 8);
        dayListingParse(listing::hourOf(m_state.TimeVon), listing::hourOf(m_state.TimeBis));
        if (runDay)
            m_dayOpen = true;
    } else if (m_runActive && asked == Asked::Day) {
        // Something answered, but not with the day's folders ("busy, try again later").
        dayFailed(QStringLiteral("keine Tagesliste"), true, false);
        return;
    }
    if (asked == Asked::Card && m_runActive)
        cardListed(source, lines);
}

void CrawlChain::cardListed(const QString &source, const QStringList &lines)
{
    if (m_plan.catchUp && !isCardListing(source) && !listing::isDayListing(lines)) {
        // The days to catch up come from this page: without it none are known.
        cameraFailed(QStringLiteral("keine Kartenliste"), false);
        return;
    }
    if (!m_state.AutoSavePending)
        return;
    if (m_days.isEmpty()) {
        const QString from = runplan::startDay(m_plan, m_camera);
        if (m_plan.catchUp && runplan::clockFault(from, m_state.SaveDate)) {
            // A clock once set ahead stored a day still to come: yesterday is fetched.
            RunReport r = reportOf(runplan::clockFaultNote(from));
            r.day = from;
            emit runReport(r);
        }
        m_days = m_plan.catchUp
                     ? runplan::daysToFetch(runplan::cardDays(source), from, m_state.SaveDate)
                     : QStringList{m_state.SaveDate};
        m_dayIndex = 0;
        if (m_days.isEmpty()) {
            // Nothing missed on this card.
            m_state.AutoSavePending = false;
            m_progress.cameraDone(m_camera);
            advance();
            nextCamera();
            return;
        }
    }
    enable(m_dayTimer);
}

void CrawlChain::dayFailed(const QString &note, bool listingFailed, bool unusable, bool refused)
{
    RunReport r = reportOf(note);
    r.listingFailed = listingFailed;
    r.cameraUnusable = unusable;
    r.loginRefused = refused;
    emit runReport(r);
    dayEnded(true);
}

void CrawlChain::onIndexFailed(const PageLoad &load)
{
    const Asked asked = answered(load);
    moved();
    const QString source = m_index->hasDocument() ? m_index->documentSource() : QString();
    indexPageSteps(listing::memoLines(source));
    if (!m_runActive || asked == Asked::None || asked == Asked::Back)
        return; // a page of the user's, or the one gone back to
    const runplan::PageFailure failure = runplan::pageFailure(
        load.end == PageLoad::End::HttpError, load.status, load.reason, asked == Asked::Card);
    const int status = failure.status;
    if (asked == Asked::Card) {
        // The card itself: its days are unknown, so nothing of this camera counts as complete.
        cameraFailed(failure.note, failure.unusable, status == 401);
        return;
    }
    // A day without a folder had no recordings: no failure, but it is not complete either.
    dayFailed(failure.note, status != 404, failure.unusable, status == 401);
}

void CrawlChain::onIndexAbandoned(const PageLoad &load)
{
    // Only a page opened by the user takes the place of one the run asked for.
    const Asked asked = answered(load);
    if (!m_runActive || asked == Asked::None || asked == Asked::Back)
        return;
    moved();
    const QString note = QStringLiteral("Seite abgebrochen: eine andere Seite wurde geöffnet");
    if (asked == Asked::Card)
        cameraFailed(note, false);
    else
        dayFailed(note, true, false);
}

void CrawlChain::dayListingParse(int a, int b)
{
    setFolderList({});
    m_folderFailures.clear();
    m_skippedRows.clear();
    m_leftByStep = 0;
    emit dayListingFound();
    const QString text = m_index->hasDocument() ? m_index->documentSource() : QString();
    const runplan::CrawlOptions o = options();
    listing::FolderFilter filter;
    filter.pictures = o.pictures;
    filter.videos = o.videos;
    filter.hourFrom = a;
    filter.hourTo = b;
    QStringList entries;
    for (const QString &entry : listing::dayFolders(text, filter))
        entries += listing::memoLines(entry); // the folder list breaks lines at CR LF as well
    setFolderList(entries);
    m_state.FolderCursor = 0;
    m_walking = true;
    m_folderAsk = 0; // a folder page of an earlier walk no longer counts
    enable(m_folderTimer);
    // Without an earlier page there is nothing to go back to, and no return page to skip.
    if (const quint64 back = m_index->goBack())
        m_indexAsk = {back, Asked::Back};
}

void CrawlChain::folderTimerTick()
{
    // The timer repeats, so it is stopped here and started again only when the folder page has
    // loaded or failed. Otherwise the next folder would replace a page still loading.
    m_folderTimer->stop();
    searchTime();
}

void CrawlChain::searchTime()
{
    while (m_state.FolderCursor < m_folderList.size()) {
        emit folderOpening();
        const QString entry = m_folderList.at(m_state.FolderCursor);
        ++m_state.FolderCursor;
        const QString path = listing::folderPath(entry);
        if (path.isEmpty()) {
            // A row that names no folder of the card (another host, a path out of the card):
            // it opens nothing, is named in the day's report, and the walk goes on.
            m_skippedRows << entry;
            continue;
        }
        emit folderNavigating();
        emit walkProgress(m_state.FolderCursor, int(m_folderList.size()));
        const QString url = m_state.CamUrl + path;
        m_folderAskPath = QUrl(url).path();
        m_folderAsk = m_folder->navigate(url);
        return;
    }
    if (std::exchange(m_walking, false))
        emit walkEnded();
    if (m_state.AutoDownload)
        emit downloadDue();
}

void CrawlChain::onFolderLoaded(const PageLoad &load)
{
    if (load.request == 0 || load.request != m_folderAsk)
        return; // not the walk's: an earlier walk's, or a page opened by hand
    m_folderAsk = 0;
    moved();
    const runplan::CrawlOptions o = options();
    listing::FileFilter filter;
    filter.step = qMax(1, o.step);
    filter.pictures = o.pictures;
    filter.videos = o.videos;
    filter.timeVon = m_state.TimeVon;
    filter.timeBis = m_state.TimeBis;
    const QString text = m_folder->hasDocument() ? m_folder->documentSource() : QString();
    const QStringList lines = listing::folderPageLines(text);
    setPageLines(lines);
    if (!isCardListing(text)) {
        // An answer that is no folder listing: its files are unknown, so the day is not whole.
        folderFailed(QStringLiteral("keine Ordnerliste"));
        return;
    }
    const listing::FileScan scan = listing::selectFiles(lines, filter);
    m_leftByStep += scan.leftByStep;
    QList<listing::FileItem> files = scan.files;
    listing::addListedSizes(files, text); // what the download's time left is reckoned from
    for (const listing::FileItem &file : std::as_const(files)) {
        if (file.kind == listing::FileItem::Picture)
            ++m_state.JpgCount;
        else
            ++m_state.VideoCount;
    }
    emit filesFound(files, m_state.JpgCount, m_state.VideoCount);
    enable(m_folderTimer);
}

void CrawlChain::folderFailed(const QString &reason)
{
    m_folderFailures.push_back({m_folderAskPath, reason});
    // The walk goes on with the next folder.
    enable(m_folderTimer);
}

void CrawlChain::onFolderFailed(const PageLoad &load)
{
    if (load.request == 0 || load.request != m_folderAsk)
        return;
    m_folderAsk = 0;
    moved();
    const QString text = m_folder->hasDocument() ? m_folder->documentSource() : QString();
    setPageLines(listing::folderPageLines(text));
    folderFailed(load.end == PageLoad::End::HttpError && load.status >= 400
                     ? QStringLiteral("HTTP %1").arg(load.status)
                     : load.reason);
}

void CrawlChain::onFolderAbandoned(const PageLoad &load)
{
    if (load.request == 0 || load.request != m_folderAsk)
        return;
    m_folderAsk = 0;
    moved();
    folderFailed(QStringLiteral("abgebrochen"));
}

void CrawlChain::dayTimerTick()
{
    m_dayTimer->stop();
    m_state.AutoSavePending = false;
    m_folderFailures.clear();
    m_skippedRows.clear();
    moved();
    m_indexAsk = {m_index->navigate(m_state.CamUrl + QLatin1Char('/') + currentDay()), Asked::Day};
}

void CrawlChain::autoStartTick()
{
    stampToday(m_now());
    if (m_state.SaveDate < m_state.TodayStamp) {
        m_state.AutoDownload = true;
        m_autoStartTimer->stop();
        emit autoRunDue();
    }
}

void CrawlChain::setPageLines(const QStringList &lines)
{
    // Stored before the signal, so a receiver that reads pageLines() gets the new lines;
    // setFolderList() keeps the same order.
    m_pageLines = lines;
    emit pageLinesChanged(lines);
}

void CrawlChain::setFolderList(const QStringList &entries)
{
    m_folderList = entries;
    emit folderListChanged(entries);
}
